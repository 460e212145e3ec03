#pragma once

#include <QString>
#include <QtGlobal>
#include <functional>
#include <span>

// Where one of several writers is: the folder of the file it took last, the number of the file
// after that one, and whether it is making a file now.
struct TWriterPlace
{
    QString sFolder;
    qint64 iNext = -1;
    bool bBusy = false;
};

// The files planned for the writers, numbered from iFirst on: each one's folder and whether a
// writer has taken it. A folder's files come one after the other.
struct TPlannedFiles
{
    qint64 iFirst = 0;
    qint64 iCount = 0;
    std::function<const QString &(qint64)> aFolderOf; // by number
    std::function<bool(qint64)> aTakenOf;             // by number
};

// The number of the file writer is to take next, with at least one file not yet taken: the next
// file of the folder it is in, else the first not yet taken in a folder no other busy writer is
// in, else the first not yet taken. Two writers that create files in one folder wait for each
// other; kept apart, each has its folder to itself.
qint64 FileToTake(const TPlannedFiles &files, std::span<const TWriterPlace> places,
                  qsizetype writer);
