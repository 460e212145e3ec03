/*
 * Prepares the places where the fault jobs run and compares what a job reported with what the disk
 * holds. A case from FaultCases gets its own scratch mount in FaultCaseTest; while a job is
 * stopped between two files, the function from ActionAtStop counts the finished ones and then
 * deletes the folder or turns the mount read-only. ExpectReportMatchesDisk reads the reported
 * files back and compares their bytes. Both checks add the files they look at to FaultTally, which
 * the whole program shares.
 */
#include "tests/faults/fault_support.h"

#include "tests/support/file_checks.h"
#include "tests/support/job_texts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <gtest/gtest.h>

namespace {

constexpr qint64 kMiB = 1048576;

} // namespace

const std::vector<TFaultCase> &FaultCases()
{
    // Fields left out keep the defaults of TFaultCase, such as the 8 MiB mount and exit status 1.
    // Sizes are chosen against the mount: three files of 3 MiB need 9 MiB, so two fit and the
    // third runs out. iAfter is the number of free-space queries answered truthfully first; with
    // 1, the first file is written and the second meets the fault. aStatuses ends at the file that
    // stopped the job, so it can be shorter than iCount.
    static const std::vector<TFaultCase> cases = {
        // The check claims room that is not there: the third file meets a full disk.
        {.sName = "ClaimedRoomThatIsNotThere",
         .iCount = 3,
         .iSize = 3 * kMiB,
         .iFault = TCheckFault::Plenty,
         .aStatuses = {kDone, kDone, kFailed},
         .sReason = "No space left on device",
         .iExitStatus = 3},
        // The second file's check passes, then another writer takes all the room.
        {.sName = "DiskFilledBetweenCheckAndWrite",
         .iCount = 3,
         .iSize = kMiB,
         .iFault = TCheckFault::Fill,
         .iAfter = 1,
         .aStatuses = {kDone, kFailed},
         .sReason = "No space left on device",
         .iExitStatus = 3},
        // Room for bytes, but no file can be made any more: four inodes are the root, the
        // folder and two files.
        {.sName = "NoInodeLeft",
         .sMountOptions = "size=8m,nr_inodes=4",
         .iCount = 4,
         .iSize = 1024,
         .aStatuses = {kDone, kDone, kFailed},
         .sReason = "No space left on device",
         .iExitStatus = 3},
        {.sName = "ReadOnlyFolder",
         .bMakeTarget = true,
         .bReadOnlyBefore = true,
         .iCount = 2,
         .iSize = kMiB,
         .aStatuses = {kFailed},
         .sReason = "Read-only file system"},
        // The folder cannot be made, so the file cannot be created in it: the folder's reason
        // is told, not the file's "No such file or directory".
        {.sName = "ReadOnlyFolderThatDoesNotExist",
         .sTarget = "new/out",
         .bReadOnlyBefore = true,
         .iCount = 2,
         .iSize = kMiB,
         .aStatuses = {kFailed},
         .sReason = "Read-only file system"},
        {.sName = "TurnsReadOnlyBetweenFiles",
         .iCount = 3,
         .iSize = kMiB,
         .iFault = TCheckFault::Stop,
         .iAfter = 1,
         .iAction = TFaultAction::RemountReadOnly,
         .aStatuses = {kDone, kFailed},
         .sReason = "Read-only file system"},
        {.sName = "FolderDeletedBetweenFiles",
         .iCount = 3,
         .iSize = kMiB,
         .iFault = TCheckFault::Stop,
         .iAfter = 1,
         .iAction = TFaultAction::DeleteFolder,
         .aStatuses = {kDone, kFailed},
         .sReason = "No such file or directory"},
        {.sName = "FreeSpaceUnreadable",
         .iCount = 3,
         .iSize = kMiB,
         .iFault = TCheckFault::Eio,
         .aStatuses = {kCancelled},
         .iExitStatus = 3},
        {.sName = "FreeSpaceUnreadableFromTheThirdFile",
         .iCount = 4,
         .iSize = kMiB,
         .iFault = TCheckFault::Eio,
         .iAfter = 2,
         .aStatuses = {kDone, kDone, kCancelled},
         .iExitStatus = 3},
    };
    return cases;
}

void FaultCaseTest::SetUp()
{
    const TFaultCase &fault = GetParam();
    aMount = std::make_unique<TScratchMount>(QString::fromLatin1(fault.sMountOptions));
    if (!aMount->Ready()) {
        std::printf("skipped: %s\n", aMount->SkipReason().c_str());
        GTEST_SKIP() << aMount->SkipReason();
    }
    const QString target = QString::fromLatin1(fault.sTarget);
    sFolder = target.isEmpty() ? aMount->Root() : aMount->PathOf(target);
    if (fault.bMakeTarget) {
        ASSERT_TRUE(QDir().mkpath(sFolder));
    }
    // Only after the folder is made: on a read-only file system mkpath could not create it.
    if (fault.bReadOnlyBefore) {
        ASSERT_TRUE(aMount->RemountReadOnly(true)) << TScratchMount::LastError();
    }
}

std::function<void()> ActionAtStop(const TFaultCase &fault, const QString &sFolder,
                                   TScratchMount &mount, int &iCompleteAtStop)
{
    // The folder's path is copied, but the case, the mount and the counter are held by reference
    // and must outlive the returned function. Cases from FaultCases do, as that table is static.
    return [&fault, sFolder, &mount, &iCompleteAtStop] {
        // The job waits between two files: the ones before are complete on disk.
        iCompleteAtStop = ExpectCompleteFiles(sFolder, fault.iSize, kFaultLetter);
        // The count comes first, as a deleted folder would leave nothing to count. With any other
        // action only the count is made.
        if (fault.iAction == TFaultAction::DeleteFolder) {
            EXPECT_TRUE(QDir(sFolder).removeRecursively());
        } else if (fault.iAction == TFaultAction::RemountReadOnly) {
            EXPECT_TRUE(mount.RemountReadOnly(true)) << TScratchMount::LastError();
        }
    };
}

void LinksAtTheTargetNamesTest::SetUp()
{
    ASSERT_TRUE(aDir.isValid());
    sOutside = aDir.filePath(QStringLiteral("outside"));
    sFolder = aDir.filePath(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(sOutside + QStringLiteral("/dir")));
    ASSERT_TRUE(QDir().mkpath(sFolder));
    ASSERT_TRUE(WriteFile(sOutside + QStringLiteral("/victim.txt"), "keep me"));
    // Entry i is what the link with number i points to. Entry 3 is the path of its own link, a
    // loop that cannot be resolved; entry 4 is relative and read from the out folder, so it
    // reaches the same victim as entry 0.
    aLinks = {sOutside + QStringLiteral("/victim.txt"), sOutside + QStringLiteral("/ghost.txt"),
              sOutside + QStringLiteral("/dir"), sFolder + QStringLiteral("/File3.txt"),
              QStringLiteral("../outside/victim.txt")};
    for (int i = 0; i < aLinks.size(); ++i)
        ASSERT_TRUE(QFile::link(aLinks[i], sFolder + QStringLiteral("/File%1.txt").arg(i)));
}

void LinksAtTheTargetNamesTest::ExpectLinkTargetsUntouched() const
{
    // Two links lead here, File0.txt and File4.txt, so a write through either one shows.
    EXPECT_EQ(FileBytes(sOutside + QStringLiteral("/victim.txt")), QByteArray("keep me"));
    // Creating a file through the dangling link File1.txt would make this one.
    EXPECT_FALSE(QFileInfo::exists(sOutside + QStringLiteral("/ghost.txt")));
    // Hidden entries count too, so a temporary file with a leading dot would be found.
    EXPECT_TRUE(QDir(sOutside + QStringLiteral("/dir"))
                    .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
                    .isEmpty());
}

const std::vector<TRefusedName> &RefusedNames()
{
    // Each template either holds a "/" or is one of the two dot names, which stand for the folder
    // itself and its parent.
    static const std::vector<TRefusedName> names = {
        {.sName = "InASubfolder", .sTemplate = "sub/File%s.txt"},
        {.sName = "AboveTheFolder", .sTemplate = "../File%s.txt"},
        {.sName = "AbsolutePath", .sTemplate = "/tmp/PlenwickFault%s"},
        {.sName = "TheFolderAbove", .sTemplate = "%s/.."},
        {.sName = "AFolder", .sTemplate = "File%s/"},
        {.sName = "Dot", .sTemplate = "."},
        {.sName = "DotDot", .sTemplate = ".."},
    };
    return names;
}

int ExpectCompleteFiles(const QString &sFolder, qint64 iSize, char byte)
{
    int count = 0;
    // System brings in broken links and special files, which would otherwise be passed over. Names
    // with a leading dot are not listed. A folder that is not there gives an empty list and so a
    // count of 0.
    const QFileInfoList entries =
        QDir(sFolder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    for (const QFileInfo &entry : entries) {
        ++count;
        ++FaultTally().iFiles;
        EXPECT_FALSE(entry.isSymLink()) << entry.filePath().toStdString();
        EXPECT_TRUE(entry.isFile()) << entry.filePath().toStdString();
        QFile file(entry.filePath());
        // This function returns a value, so the ASSERT macros cannot be used; the failure is noted
        // and the other files are still checked.
        if (!file.open(QIODevice::ReadOnly)) {
            ADD_FAILURE() << "cannot read " << entry.filePath().toStdString();
            continue;
        }
        const QByteArray data = file.readAll();
        EXPECT_EQ(data.size(), iSize) << entry.filePath().toStdString();
        // Equal counts mean that no other byte is in the file. An empty file would pass this, so
        // the size is checked as well.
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
        // exists() and isFile() follow a link to its target while isSymLink() looks at the link
        // itself, so both kinds are asked: a link to a good file would pass the first two.
        const QFileInfo info(file.sPath);
        if (file.sStatus == kDone) {
            if (file.iBytesReported >= 0) {
                EXPECT_EQ(file.iBytesReported, file.iSize) << where;
            }
            // The folder was deleted after these files were finished, so they must be gone and
            // there is nothing to read.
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
                // None of these holds bytes of the job, so a front end that gives a number must
                // say 0.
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
                // For a 3 MiB file of which 2 MiB reached the disk, the report must say 2097152,
                // not 0 and not the size asked for.
                EXPECT_EQ(file.iBytesReported, bytes.size())
                    << where << ": the bytes on disk differ from those reported written";
            }
        } else {
            ADD_FAILURE() << where << ": a file that neither ended nor was reported";
        }
    }
}
