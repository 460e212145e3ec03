/*
 * Hands calls on to an inner file system and bends one of them: free-space queries for folders
 * below a prefix are counted, and from a chosen one on they get a fault. The Fill fault uses
 * FillFileSystem to take up real disk space, while FaultTally gives the whole program one shared
 * pair of counters.
 */
#include "tests/support/faulty_file_system.h"

#include <QByteArray>
#include <QFile>

namespace {

constexpr qint64 kMiB = 1048576;

// The added slash keeps siblings out: "/mnt/a" covers "/mnt/a/b" but not "/mnt/ab". A prefix
// therefore has to be given without a trailing slash.
bool IsBelow(const QString &sPath, const QString &sPrefix)
{
    return sPrefix.isEmpty() || sPath == sPrefix || sPath.startsWith(sPrefix + QLatin1Char('/'));
}

} // namespace

std::unique_ptr<TOutputFile> TForwardingFileSystem::CreateOutputFile(const QString &sPath,
                                                                     QString *sReason)
{
    return aInner.CreateOutputFile(sPath, sReason);
}

std::unique_ptr<TOutputFile>
TForwardingFileSystem::CreateNewOutputFile(const QString &sPath, QString *sReason, bool *bExists)
{
    return aInner.CreateNewOutputFile(sPath, sReason, bExists);
}

qint64 TForwardingFileSystem::FreeSpaceOfFolder(const QString &sFolder)
{
    return aInner.FreeSpaceOfFolder(sFolder);
}

qint64 TForwardingFileSystem::FreeSpaceOfDrive(int driveNumber)
{
    return aInner.FreeSpaceOfDrive(driveNumber);
}

QString TForwardingFileSystem::MountPoint(const QString &sPath)
{
    return aInner.MountPoint(sPath);
}

bool TForwardingFileSystem::MakePath(const QString &sFolder, QString *sReason)
{
    return aInner.MakePath(sFolder, sReason);
}

bool TForwardingFileSystem::FolderExists(const QString &sPath)
{
    return aInner.FolderExists(sPath);
}

bool TForwardingFileSystem::FolderWritable(const QString &sFolder)
{
    return aInner.FolderWritable(sFolder);
}

qint64 TFaultyFileSystem::FreeSpaceOfFolder(const QString &sFolder)
{
    QString folder = sFolder;
    // Makes "/mnt/a/" equal to the prefix "/mnt/a"; the root "/" stays as it is.
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    if (!IsBelow(folder, sPrefix))
        return Inner().FreeSpaceOfFolder(sFolder);
    // Matching queries count even while the fault is None. With iAfter at 2, queries 0 and 1 get
    // true answers and query 2 is the first to be bent.
    const int query = iQueries++;
    if (iFault == TCheckFault::None || query < iAfter)
        return Inner().FreeSpaceOfFolder(sFolder);
    switch (iFault) {
    case TCheckFault::Eio:
        return -1;
    case TCheckFault::Plenty:
        return qint64(1) << 40;
    case TCheckFault::Fill: {
        // Read before the filling, so the caller goes on with a figure that no longer holds.
        const qint64 free = Inner().FreeSpaceOfFolder(sFolder);
        if (query == iAfter)
            FillFileSystem(sFiller);
        return free;
    }
    case TCheckFault::Stop: {
        const qint64 free = Inner().FreeSpaceOfFolder(sFolder);
        if (query == iAfter && aAtStop)
            aAtStop();
        return free;
    }
    case TCheckFault::None:
        break;
    }
    return Inner().FreeSpaceOfFolder(sFolder);
}

void FillFileSystem(const QString &sPath)
{
    // Unbuffered, so each write meets the file system at once and a refusal shows in its result.
    // The file is left in place to keep the space taken.
    QFile filler(sPath);
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return;
    QByteArray block(65536, 'f');
    qint64 total = 0;
    // Whole blocks first, then ever smaller pieces for the last partial page.
    while (!block.isEmpty() && total < 1024 * kMiB) {
        // A partial write counts as progress and keeps the block size. Each refusal halves it,
        // from 65536 down to 1 and then 0, so 17 refusals end the loop.
        const qint64 done = filler.write(block);
        if (done > 0)
            total += done;
        else
            block.truncate(block.size() / 2);
    }
}

TFaultTally &FaultTally()
{
    static TFaultTally tally;
    return tally;
}
