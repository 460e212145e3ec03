#include "tests/faults/fault_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <system_error>

namespace {

constexpr qint64 kMiB = 1048576;

const QString kDone = QStringLiteral("Done");
const QString kFailed = QStringLiteral("Failed");
const QString kCancelled = QStringLiteral("Cancelled");

bool IsBelow(const QString &sPath, const QString &sPrefix)
{
    return !sPrefix.isEmpty() && (sPath == sPrefix || sPath.startsWith(sPrefix + QLatin1Char('/')));
}

} // namespace

QString ErrnoText(int error)
{
    return QString::fromStdString(std::generic_category().message(error));
}

TFaultTally &FaultTally()
{
    static TFaultTally tally;
    return tally;
}

void FillFileSystem(const QString &sPath)
{
    QFile filler(sPath);
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return;
    QByteArray block(65536, 'f');
    qint64 total = 0;
    // Whole blocks first, then ever smaller pieces for the last partial page.
    while (!block.isEmpty() && total < 1024 * kMiB) {
        const qint64 done = filler.write(block);
        if (done > 0)
            total += done;
        else
            block.truncate(block.size() / 2);
    }
}

std::unique_ptr<TOutputFile> TFaultyFileSystem::CreateOutputFile(const QString &sPath,
                                                                 QString *sReason)
{
    return SystemFileSystem().CreateOutputFile(sPath, sReason);
}

qint64 TFaultyFileSystem::FreeSpaceOfFolder(const QString &sFolder)
{
    QString folder = sFolder;
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    if (!IsBelow(folder, sPrefix))
        return SystemFileSystem().FreeSpaceOfFolder(sFolder);
    const int query = iQueries++;
    if (iFault == TCheckFault::None || query < iAfter)
        return SystemFileSystem().FreeSpaceOfFolder(sFolder);
    switch (iFault) {
    case TCheckFault::Eio:
        return -1;
    case TCheckFault::Plenty:
        return qint64(1) << 40;
    case TCheckFault::Fill: {
        const qint64 free = SystemFileSystem().FreeSpaceOfFolder(sFolder);
        if (query == iAfter)
            FillFileSystem(sFiller);
        return free;
    }
    case TCheckFault::Stop: {
        const qint64 free = SystemFileSystem().FreeSpaceOfFolder(sFolder);
        if (query == iAfter && aAtStop)
            aAtStop();
        return free;
    }
    case TCheckFault::None:
        break;
    }
    return SystemFileSystem().FreeSpaceOfFolder(sFolder);
}

qint64 TFaultyFileSystem::FreeSpaceOfDrive(int driveNumber)
{
    return SystemFileSystem().FreeSpaceOfDrive(driveNumber);
}

QString TFaultyFileSystem::MountPoint(const QString &sPath)
{
    return SystemFileSystem().MountPoint(sPath);
}

bool TFaultyFileSystem::MakePath(const QString &sFolder)
{
    return SystemFileSystem().MakePath(sFolder);
}

bool TFaultyFileSystem::MakePathWithReason(const QString &sFolder, QString *sReason)
{
    return SystemFileSystem().MakePathWithReason(sFolder, sReason);
}

bool TFaultyFileSystem::FolderExists(const QString &sPath)
{
    return SystemFileSystem().FolderExists(sPath);
}

const std::vector<TFaultCase> &FaultCases()
{
    static const std::vector<TFaultCase> cases = {
        // The check claims room that is not there: the third file meets a full disk.
        {"ClaimedRoomThatIsNotThere",
         "size=8m",
         "out",
         false,
         false,
         3,
         3 * kMiB,
         TCheckFault::Plenty,
         0,
         TFaultAction::None,
         {kDone, kDone, kFailed},
         "No space left on device",
         1},
        // The second file's check passes, then another writer takes all the room.
        {"DiskFilledBetweenCheckAndWrite",
         "size=8m",
         "out",
         false,
         false,
         3,
         kMiB,
         TCheckFault::Fill,
         1,
         TFaultAction::None,
         {kDone, kFailed},
         "No space left on device",
         1},
        // Room for bytes, but no file can be made any more: four inodes are the root, the
        // folder and two files.
        {"NoInodeLeft",
         "size=8m,nr_inodes=4",
         "out",
         false,
         false,
         4,
         1024,
         TCheckFault::None,
         0,
         TFaultAction::None,
         {kDone, kDone, kFailed},
         "No space left on device",
         1},
        {"ReadOnlyFolder",
         "size=8m",
         "out",
         true,
         true,
         2,
         kMiB,
         TCheckFault::None,
         0,
         TFaultAction::None,
         {kFailed},
         "Read-only file system",
         1},
        // The folder cannot be made, so the file cannot be created in it: the folder's reason
        // is told, not the file's "No such file or directory".
        {"ReadOnlyFolderThatDoesNotExist",
         "size=8m",
         "new/out",
         false,
         true,
         2,
         kMiB,
         TCheckFault::None,
         0,
         TFaultAction::None,
         {kFailed},
         "Read-only file system",
         1},
        {"TurnsReadOnlyBetweenFiles",
         "size=8m",
         "out",
         false,
         false,
         3,
         kMiB,
         TCheckFault::Stop,
         1,
         TFaultAction::RemountReadOnly,
         {kDone, kFailed},
         "Read-only file system",
         1},
        {"FolderDeletedBetweenFiles",
         "size=8m",
         "out",
         false,
         false,
         3,
         kMiB,
         TCheckFault::Stop,
         1,
         TFaultAction::DeleteFolder,
         {kDone, kFailed},
         "No such file or directory",
         1},
        {"FreeSpaceUnreadable",
         "size=8m",
         "out",
         false,
         false,
         3,
         kMiB,
         TCheckFault::Eio,
         0,
         TFaultAction::None,
         {kCancelled},
         "",
         3},
        {"FreeSpaceUnreadableFromTheThirdFile",
         "size=8m",
         "out",
         false,
         false,
         4,
         kMiB,
         TCheckFault::Eio,
         2,
         TFaultAction::None,
         {kDone, kDone, kCancelled},
         "",
         3},
    };
    return cases;
}

int ExpectCompleteFiles(const QString &sFolder, qint64 iSize, char byte)
{
    int count = 0;
    const QFileInfoList entries =
        QDir(sFolder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    for (const QFileInfo &entry : entries) {
        ++count;
        ++FaultTally().iFiles;
        EXPECT_FALSE(entry.isSymLink()) << entry.filePath().toStdString();
        EXPECT_TRUE(entry.isFile()) << entry.filePath().toStdString();
        QFile file(entry.filePath());
        if (!file.open(QIODevice::ReadOnly)) {
            ADD_FAILURE() << "cannot read " << entry.filePath().toStdString();
            continue;
        }
        const QByteArray data = file.readAll();
        EXPECT_EQ(data.size(), iSize) << entry.filePath().toStdString();
        EXPECT_EQ(data.count(byte), data.size()) << entry.filePath().toStdString();
    }
    return count;
}

void ExpectReportMatchesDisk(const std::vector<TFileOutcome> &outcomes, char byte, bool bFolderGone)
{
    for (size_t i = 0; i < outcomes.size(); ++i) {
        const TFileOutcome &file = outcomes[i];
        const std::string where =
            file.sPath.toStdString() + " (" + file.sStatus.toStdString() + ")";
        ++FaultTally().iFiles;
        const bool last = i + 1 == outcomes.size();
        if (!last) {
            EXPECT_EQ(file.sStatus, kDone) << where << ": only the last file may end otherwise";
        }
        const QFileInfo info(file.sPath);
        if (file.sStatus == kDone) {
            if (file.iBytesReported >= 0) {
                EXPECT_EQ(file.iBytesReported, file.iSize) << where;
            }
            if (bFolderGone) {
                EXPECT_FALSE(info.exists()) << where;
                continue;
            }
            ASSERT_TRUE(info.exists()) << where;
            EXPECT_FALSE(info.isSymLink()) << where;
            EXPECT_TRUE(info.isFile()) << where;
            QFile data(file.sPath);
            ASSERT_TRUE(data.open(QIODevice::ReadOnly)) << where;
            const QByteArray bytes = data.readAll();
            EXPECT_EQ(bytes.size(), file.iSize) << where;
            EXPECT_EQ(bytes.count(byte), bytes.size()) << where;
        } else if (file.sStatus == kFailed || file.sStatus == kCancelled) {
            EXPECT_TRUE(last) << where;
            // Nothing of the job's at the path: not there, a link left in place, or a folder
            // (a refused name such as "..").
            if (!info.exists() || info.isSymLink() || info.isDir()) {
                if (file.iBytesReported >= 0) {
                    EXPECT_EQ(file.iBytesReported, 0) << where;
                }
                continue;
            }
            EXPECT_TRUE(info.isFile()) << where;
            QFile data(file.sPath);
            ASSERT_TRUE(data.open(QIODevice::ReadOnly)) << where;
            const QByteArray bytes = data.readAll();
            EXPECT_LE(bytes.size(), file.iSize) << where;
            EXPECT_EQ(bytes.count(byte), bytes.size()) << where;
            // A write that the file system took in part before it failed (a full disk) counts
            // what it put out: the report tells exactly what is on disk.
            if (file.iBytesReported >= 0) {
                EXPECT_EQ(file.iBytesReported, bytes.size())
                    << where << ": the bytes on disk differ from those reported written";
            }
        } else {
            ADD_FAILURE() << where << ": a file that neither ended nor was reported";
        }
    }
}
