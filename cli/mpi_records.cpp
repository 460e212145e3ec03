#include "cli/mpi_records.h"

#include <QtEndian>

QByteArray RecordBytes(qint64 iFile, const QByteArray &line)
{
    QByteArray bytes(kRecordHead, Qt::Uninitialized);
    qToLittleEndian<qint64>(iFile, bytes.data());
    qToLittleEndian<qint32>(qint32(line.size()), bytes.data() + 8);
    return bytes + line;
}

bool ParseRecords(const QByteArray &bytes, std::deque<TLineRecord> &records)
{
    qsizetype at = 0;
    while (at < bytes.size()) {
        if (bytes.size() - at < kRecordHead)
            return false;
        const qint64 file = qFromLittleEndian<qint64>(bytes.constData() + at);
        const qint32 length = qFromLittleEndian<qint32>(bytes.constData() + at + 8);
        at += kRecordHead;
        if (length < 0 || bytes.size() - at < length)
            return false;
        records.push_back({file, bytes.mid(at, length)});
        at += length;
    }
    return true;
}
