#pragma once

// Lines handed from one process of a spread job to another, as records: the number of the line's
// file (8 bytes), the line's length (4 bytes), both little-endian, and the line.

#include <QByteArray>
#include <QtGlobal>
#include <deque>

// A line with the number of its file.
struct TLineRecord
{
    qint64 iFile = 0;
    QByteArray aLine;
};

// The bytes of a record's head.
constexpr qsizetype kRecordHead = 12;

// The record of line, of file number iFile.
QByteArray RecordBytes(qint64 iFile, const QByteArray &line);

// Appends the records in bytes to records; false when bytes end inside one.
bool ParseRecords(const QByteArray &bytes, std::deque<TLineRecord> &records);
