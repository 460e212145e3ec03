// Jobs run by the engine on real file systems that fail them: every file ends "Done" and
// complete, or "Failed"/"Cancelled" as the last one; the disk holds what the rows say; the job
// ends through ShowJobEnded with bGeneratingFiles cleared.

#include "engine/file_system.h"
#include "engine/generation_job.h"
#include "tests/faults/fault_support.h"
#include "tests/support/file_checks.h"
#include "tests/support/named_rows.h"
#include "tests/support/recording_steps.h"
#include "tests/support/scratch_mount.h"

#include <QtGlobal>

#ifdef Q_OS_LINUX

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <ostream>

namespace {

constexpr qint64 kMiB = 1048576;

// A job of count files of size bytes of the fault letter into sFolder, with the flags and the
// bytes each row was told were written.
class TEngineJob
{
public:
    TEngineJob(const QString &sFolder, int count, qint64 size, TFileSystem *fs)
    {
        aSteps.sFolderText = sFolder;
        aSteps.SetLetterFiles(QString::number(count), QString(QLatin1Char(kFaultLetter)),
                              QString::number(size), 0);
        aSteps.aFlags = &aFlags;
        aSteps.aFileSystem = fs;
        aServices.aFileSystem = fs;
        aServices.bPauseBeforeChunk = false;
        aServices.aOnBytesWritten = [this](qint64 bytes) {
            if (aBytes.size() < aSteps.aRows.size())
                aBytes.resize(aSteps.aRows.size(), 0);
            aBytes.back() += bytes;
            if (aOnWrite)
                aOnWrite(int(aSteps.aRows.size()) - 1);
        };
    }

    void Run() { RunGenerationJob(aSteps, aFlags, aServices); }

    std::vector<TFileOutcome> Outcomes() const
    {
        std::vector<TFileOutcome> outcomes;
        const auto added = aSteps.CallsOf(QStringLiteral("AddFileRow"));
        for (size_t i = 0; i < aSteps.aRows.size(); ++i) {
            TFileOutcome file;
            file.sName = aSteps.aRows[i].sName;
            file.sPath = QDir::cleanPath(aSteps.sFolderText) + QLatin1Char('/') + file.sName;
            file.iSize = i < added.size() ? added[i].iFileSize : -1;
            file.sStatus = aSteps.aRows[i].sStatus;
            file.iBytesReported = i < aBytes.size() ? aBytes[i] : 0;
            outcomes.push_back(file);
        }
        return outcomes;
    }

    // The job ended as every job ends, and told of a failed file with its path and reason.
    void ExpectCleanEnd(const QString &sFailedReason) const
    {
        const QStringList steps = aSteps.StepNames();
        ASSERT_FALSE(steps.isEmpty());
        EXPECT_EQ(steps.last(), QStringLiteral("ShowJobEnded"));
        EXPECT_EQ(steps.count(QStringLiteral("ShowJobEnded")), 1);
        EXPECT_FALSE(aFlags.bGeneratingFiles.load());

        const QStringList statuses = aSteps.RowStatuses();
        const auto failed = aSteps.CallsOf(QStringLiteral("ReportJobFailed"));
        if (!statuses.isEmpty() && statuses.last() == QStringLiteral("Failed")) {
            ASSERT_EQ(failed.size(), 1u);
            const QString path =
                QDir::cleanPath(aSteps.sFolderText) + QLatin1Char('/') + aSteps.aRows.back().sName;
            EXPECT_EQ(failed[0].sMessage,
                      QStringLiteral("Process cancelled here. Could not write %1: %2")
                          .arg(path, sFailedReason));
        } else {
            EXPECT_TRUE(failed.empty());
        }
        const size_t diskFull = aSteps.CallsOf(QStringLiteral("ReportDiskFull")).size();
        EXPECT_EQ(diskFull,
                  !statuses.isEmpty() && statuses.last() == QStringLiteral("Cancelled") ? 1u : 0u);
    }

    TRecordingSteps aSteps;
    TJobFlags aFlags;
    TJobServices aServices;
    std::vector<qint64> aBytes;
    std::function<void(int)> aOnWrite; // after each write, with the row's index
};

class EngineFaults : public FaultCaseTest
{
};

TEST_P(EngineFaults, EveryFileIsDoneAndCompleteOrReportedAndTheJobEnds)
{
    const TFaultCase &fault = GetParam();
    const QString &folder = sFolder;
    TScratchMount &mount = *aMount;

    TFaultyFileSystem fs;
    fs.sPrefix = mount.Root();
    fs.iFault = fault.iFault;
    fs.iAfter = fault.iAfter;
    fs.sFiller = mount.PathOf(QStringLiteral("filler"));
    int completeAtStop = -1;
    fs.aAtStop = ActionAtStop(fault, folder, mount, completeAtStop);

    TEngineJob job(folder, fault.iCount, fault.iSize, &fs);
    job.Run();
    ++FaultTally().iFaults;

    EXPECT_EQ(job.aSteps.RowStatuses(), fault.aStatuses);
    job.ExpectCleanEnd(QString::fromLatin1(fault.sReason));
    ExpectReportMatchesDisk(job.Outcomes(), kFaultLetter,
                            fault.iAction == TFaultAction::DeleteFolder);
    if (fault.iFault == TCheckFault::Stop) {
        EXPECT_EQ(completeAtStop, fault.iAfter);
    }
    if (fault.iAction == TFaultAction::DeleteFolder) {
        EXPECT_FALSE(QFileInfo::exists(folder)) << "the job made the deleted folder again";
    }
    if (fault.aStatuses.last() == QStringLiteral("Cancelled")) {
        EXPECT_FALSE(QFileInfo::exists(job.Outcomes().back().sPath))
            << "a file that did not pass the free-space check was created";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, EngineFaults, ::testing::ValuesIn(FaultCases()), TRowName());

// Faults in the middle of a file of two chunks (20 MiB and 1 MiB), met right after its first
// chunk was written.
enum class TMidFileFault
{
    DeleteFolder,
    FillDisk
};

void PrintTo(TMidFileFault fault, std::ostream *out)
{
    *out << (fault == TMidFileFault::DeleteFolder ? "folder deleted" : "disk filled");
}

class EngineMidFileFaults : public ::testing::TestWithParam<TMidFileFault>
{
};

TEST_P(EngineMidFileFaults, TheFileInProgressEndsRightAndTheJobStops)
{
    TScratchMount mount(QStringLiteral("size=64m"));
    if (!mount.Ready()) {
        std::printf("skipped: %s\n", mount.SkipReason().c_str());
        GTEST_SKIP() << mount.SkipReason();
    }
    const qint64 size = 21 * kMiB;
    const QString folder = mount.PathOf(QStringLiteral("out"));
    TEngineJob job(folder, 3, size, nullptr);
    QFile held;
    bool struck = false;
    job.aOnWrite = [&](int row) {
        if (struck || row != 1)
            return;
        struck = true;
        if (GetParam() == TMidFileFault::DeleteFolder) {
            // Kept open, so that the bytes that still go to the deleted file can be read.
            held.setFileName(folder + QStringLiteral("/File1.txt"));
            EXPECT_TRUE(held.open(QIODevice::ReadOnly));
            EXPECT_TRUE(QDir(folder).removeRecursively());
        } else {
            FillFileSystem(mount.PathOf(QStringLiteral("filler")));
        }
    };

    job.Run();
    ++FaultTally().iFaults;
    ASSERT_TRUE(struck);

    if (GetParam() == TMidFileFault::DeleteFolder) {
        // The file being written had all its bytes written; only its name went with the folder.
        EXPECT_EQ(job.aSteps.RowStatuses(),
                  QStringList(
                      {QStringLiteral("Done"), QStringLiteral("Done"), QStringLiteral("Failed")}));
        job.ExpectCleanEnd(ErrnoText(ENOENT));
        ExpectReportMatchesDisk(job.Outcomes(), kFaultLetter, true);
        const QByteArray bytes = held.readAll();
        EXPECT_EQ(bytes.size(), size);
        EXPECT_EQ(bytes.count(kFaultLetter), bytes.size());
        EXPECT_FALSE(QFileInfo::exists(folder));
    } else {
        EXPECT_EQ(job.aSteps.RowStatuses(),
                  QStringList({QStringLiteral("Done"), QStringLiteral("Failed")}));
        job.ExpectCleanEnd(ErrnoText(ENOSPC));
        ExpectReportMatchesDisk(job.Outcomes(), kFaultLetter);
        EXPECT_EQ(QFileInfo(folder + QStringLiteral("/File1.txt")).size(), 20 * kMiB);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, EngineMidFileFaults,
                         ::testing::Values(TMidFileFault::DeleteFolder, TMidFileFault::FillDisk),
                         [](const ::testing::TestParamInfo<TMidFileFault> &param) {
                             return std::string(param.param == TMidFileFault::DeleteFolder
                                                    ? "FolderDeleted"
                                                    : "DiskFilled");
                         });

// Templates whose names would leave the target folder, or name no file: the file is "Failed",
// nothing is made anywhere but the (empty) target folder.
class EngineRefusedNames : public ::testing::TestWithParam<TRefusedName>
{
};

TEST_P(EngineRefusedNames, NoFileIsMadeAndTheJobEnds)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("out"));
    TEngineJob job(folder, 2, 10, nullptr);
    job.aSteps.aInputs.sTemplateText = QString::fromUtf8(GetParam().sTemplate);

    job.Run();
    ++FaultTally().iFaults;

    EXPECT_EQ(job.aSteps.RowStatuses(), QStringList{QStringLiteral("Failed")});
    job.ExpectCleanEnd(QStringLiteral("This file name is not allowed"));
    ExpectReportMatchesDisk(job.Outcomes(), kFaultLetter);
    EXPECT_EQ(EntriesBelow(dir.path()), QStringList{QStringLiteral("out")});
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/PlenwickFault0")));
}

INSTANTIATE_TEST_SUITE_P(Table, EngineRefusedNames, ::testing::ValuesIn(RefusedNames()),
                         TRowName());

// Links at the target names: each is replaced by the new file, and what it pointed at is left
// exactly as it was.
class EngineLinks : public LinksAtTheTargetNamesTest
{
};

TEST_F(EngineLinks, EveryLinkIsReplacedAndNoTargetIsTouched)
{
    TEngineJob job(sFolder, int(aLinks.size()), 1000, nullptr);
    job.Run();
    FaultTally().iFaults += int(aLinks.size());

    EXPECT_EQ(job.aSteps.RowStatuses(), QStringList(aLinks.size(), QStringLiteral("Done")));
    job.ExpectCleanEnd(QString());
    ExpectReportMatchesDisk(job.Outcomes(), kFaultLetter);
    ExpectLinkTargetsUntouched();
}

// A folder on a read-only file system is not writable, for the superuser too: a program whose
// own folder lies there starts with the home folder.
TEST(FolderWritable, AReadOnlyFileSystemIsNotWritable)
{
    TScratchMount mount(QStringLiteral("size=1m"));
    if (!mount.Ready()) {
        std::printf("skipped: %s\n", mount.SkipReason().c_str());
        GTEST_SKIP() << mount.SkipReason();
    }
    const QString folder = mount.PathOf(QStringLiteral("bin"));
    ASSERT_TRUE(QDir().mkpath(folder));
    TFileSystem &fs = SystemFileSystem();
    EXPECT_TRUE(fs.FolderWritable(folder));
    ASSERT_TRUE(mount.RemountReadOnly(true)) << TScratchMount::LastError();
    EXPECT_FALSE(fs.FolderWritable(folder));
    EXPECT_FALSE(fs.FolderWritable(mount.Root()));
    ASSERT_TRUE(mount.RemountReadOnly(false)) << TScratchMount::LastError();
    EXPECT_TRUE(fs.FolderWritable(folder));
}

} // namespace

#endif
