// Jobs on a small real file system that fills up: an 8 MiB tmpfs mounted for each test. Needs
// root (and the right to mount); otherwise the tests are skipped with the reason.

#include "engine/generation_job.h"
#include "tests/support/fake_file_system.h"
#include "tests/support/faulty_file_system.h"
#include "tests/support/recording_steps.h"
#include "tests/support/scratch_mount.h"

#include <QtGlobal>

#ifdef Q_OS_LINUX

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <memory>

namespace {

constexpr qint64 kMiB = 1048576;

// Each test gets a mount of its own, with three files of 3 MiB asked for on 8 MiB. Two files take
// 6 MiB, so the third meets at most 2 MiB of room, and less after what the file system keeps for
// itself.
class DiskFullTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        aMount = std::make_unique<TScratchMount>(QStringLiteral("size=8m"));
        // GTEST_SKIP returns from SetUp and keeps the test body from running, so nothing below
        // works with an empty sMount.
        if (!aMount->Ready())
            GTEST_SKIP() << aMount->SkipReason();
        sMount = aMount->Root();

        aSteps.sFolderText = sMount;
        aSteps.aFlags = &aFlags;
        aSteps.sCountText = QStringLiteral("3");
        aSteps.aInputs.sSizeText = QStringLiteral("3");
        // Unit 2 makes the size text count MiB: "3" becomes the 3 * 1048576 bytes the tests look
        // for.
        aSteps.aInputs.iSizeUnit = 2;
        aServices.bPauseBeforeChunk = false;
    }

    QString PathOf(const QString &name) const { return sMount + QLatin1Char('/') + name; }

    void Run() { RunGenerationJob(aSteps, aFlags, aServices); }

    std::unique_ptr<TScratchMount> aMount;
    QString sMount;
    TRecordingSteps aSteps;
    TJobFlags aFlags;
    TJobServices aServices;
};

TEST_F(DiskFullTest, ThirdFileDoesNotFit)
{
    // The path below the mount does not exist yet; its mount point has to be found all the same,
    // since a job may be given a folder still to be made.
    EXPECT_EQ(SystemFileSystem().MountPoint(sMount + QStringLiteral("/not/yet")), sMount);

    Run();

    EXPECT_EQ(aSteps.RowNames(), QStringList({"File0.txt", "File1.txt", "File2.txt"}));
    EXPECT_EQ(aSteps.RowStatuses(), QStringList({"Done", "Done", "Cancelled"}));
    const QStringList steps = aSteps.StepNames();
    ASSERT_GE(steps.size(), 4);
    // The third file gets its row before the lack of room is reported, so the row is there to be
    // marked Cancelled, and no file is created for it.
    EXPECT_EQ(steps.mid(steps.size() - 4),
              QStringList({"AddFileRow", "ReportDiskFull", "SetFileRowStatus", "ShowJobEnded"}));
    EXPECT_EQ(aSteps.CallsOf(QStringLiteral("ReportDiskFull")).size(), 1u);
    EXPECT_EQ(QFileInfo(PathOf(QStringLiteral("File0.txt"))).size(), 3 * kMiB);
    EXPECT_EQ(QFileInfo(PathOf(QStringLiteral("File1.txt"))).size(), 3 * kMiB);
    EXPECT_FALSE(QFileInfo::exists(PathOf(QStringLiteral("File2.txt"))));
    EXPECT_FALSE(aFlags.bGeneratingFiles.load());
}

// The seam claims plenty of room, the real file system runs out while the third file is written.
TEST_F(DiskFullTest, WriteThatFailsAfterTheCheckIsFailedNeverDone)
{
    TFakeFileSystem fs(&SystemFileSystem());
    // One TiB claimed free lets every check of the room pass, so only the write itself can find
    // the disk full.
    fs.iFreeSpace = qint64(1) << 40;
    aSteps.aFileSystem = &fs;
    aServices.aFileSystem = &fs;

    Run();

    EXPECT_EQ(aSteps.RowStatuses(), QStringList({"Done", "Done", "Failed"}));
    const auto failed = aSteps.CallsOf(QStringLiteral("ReportJobFailed"));
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].sMessage,
              QStringLiteral("Process cancelled here. Could not write %1: No space left on device")
                  .arg(PathOf(QStringLiteral("File2.txt"))));
    // What was written stays.
    const qint64 left = QFileInfo(PathOf(QStringLiteral("File2.txt"))).size();
    // The two whole files leave under 2 MiB, so the third holds a part: more than nothing, less
    // than its 3 MiB.
    EXPECT_GT(left, 0);
    EXPECT_LT(left, 3 * kMiB);
    EXPECT_EQ(aSteps.StepNames().last(), QStringLiteral("ShowJobEnded"));
    EXPECT_FALSE(aFlags.bGeneratingFiles.load());
}

// Through the real seam alone: the disk fills up from elsewhere between two chunks.
TEST_F(DiskFullTest, DiskFilledByAnotherWriterDuringTheFile)
{
    aSteps.sCountText = QStringLiteral("2");
    aSteps.aInputs.bNullChecked = false; // random letters: chunks of a quarter, 1 MiB here
    aSteps.aInputs.sSizeText = QStringLiteral("4");
    bool filled = false;
    // The filler takes the remaining room at the first report of written bytes, so a later chunk
    // of the same file fails. The flag keeps later reports from filling again.
    aServices.aOnBytesWritten = [&](qint64) {
        if (filled)
            return;
        filled = true;
        FillFileSystem(PathOf(QStringLiteral("filler")));
    };

    Run();

    // One row for two files asked: the failure ends the job before File1.txt gets a row.
    EXPECT_EQ(aSteps.RowStatuses(), QStringList{QStringLiteral("Failed")});
    const auto failed = aSteps.CallsOf(QStringLiteral("ReportJobFailed"));
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].sMessage,
              QStringLiteral("Process cancelled here. Could not write %1: No space left on device")
                  .arg(PathOf(QStringLiteral("File0.txt"))));
    EXPECT_GE(QFileInfo(PathOf(QStringLiteral("File0.txt"))).size(), kMiB);
    EXPECT_FALSE(QFileInfo::exists(PathOf(QStringLiteral("File1.txt"))));
    EXPECT_FALSE(aFlags.bGeneratingFiles.load());
}

} // namespace

#endif
