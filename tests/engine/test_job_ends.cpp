// Jobs of the engine: how a job ends - with nothing to do, stopped from the window, with a file
// that failed after its free-space check, and with an error escaping a step.

#include "tests/engine/job_test_fixture.h"
#include "tests/support/named_rows.h"

#include <QFileInfo>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <new>
#include <ostream>
#include <stdexcept>
#include <thread>

namespace {

// ---- ends without files --------------------------------------------------------------------

TEST_F(GenerationJobTest, NothingToDoRunsOnlyStartAndEnd)
{
    // A count text that is zero, negative, not a number or empty leaves nothing to generate. "5 "
    // belongs to the same group: the trailing blank makes the job treat it as no count instead of
    // reading 5.
    for (const char *count : {"0", "-3", "abc", "5 ", ""}) {
        TRecordingSteps steps;
        steps.sCountText = QString::fromLatin1(count);
        steps.sFolderText = sFolder;
        steps.aFlags = &aFlags;
        // Cleared beforehand so that the check on the first call proves the job itself raises the
        // flag before ShowJobStarted, even when an earlier run left it down.
        aFlags.bCanContinue.store(false);
        RunGenerationJob(steps, aFlags, aServices);
        EXPECT_EQ(steps.StepNames(), Steps({"ShowJobStarted", "ShowJobEnded"})) << count;
        // Stops the test before aCalls[0] would index an empty list.
        ASSERT_FALSE(steps.aCalls.empty());
        EXPECT_TRUE(steps.aCalls[0].bGeneratingFiles);
        EXPECT_TRUE(steps.aCalls[0].bCanContinue);
        EXPECT_FALSE(aFlags.bGeneratingFiles.load());
    }
    // The target folder must not appear as a side effect of a job that writes no file.
    EXPECT_FALSE(QFileInfo::exists(sFolder));
}

// ---- stops ---------------------------------------------------------------------------------

class StopTest : public GenerationJobTest
{
protected:
    // The fixture has to be set up first, because the lines after it overwrite its inputs. Three
    // files of 100 MiB each leave plenty of chunks to stop between, and two further files that
    // must never get a row.
    void SetUp() override
    {
        GenerationJobTest::SetUp();
        aSteps.SetLetterFiles(QStringLiteral("3"), QStringLiteral("A"), QStringLiteral("100"), 2);
        aServices.bPauseBeforeChunk = true;
    }

    // Checks what every stop has in common: the first file keeps its row as Cancelled and stays on
    // disk, shortened but not empty, and files two and three are never begun. The length must be a
    // multiple of the chunk because a stop takes effect between chunks, not inside one. The file
    // must also have been closed exactly once.
    void ExpectStoppedPartway(qint64 chunk)
    {
        EXPECT_EQ(aSteps.RowNames(), QStringList{QStringLiteral("File0.txt")});
        EXPECT_EQ(aSteps.RowStatuses(), QStringList{QStringLiteral("Cancelled")});
        const qint64 length = QFileInfo(PathOf(QStringLiteral("File0.txt"))).size();
        EXPECT_GT(length, 0);
        EXPECT_LT(length, 100 * kMiB);
        EXPECT_EQ(length % chunk, 0);
        EXPECT_EQ(FilesInFolder(), QStringList{QStringLiteral("File0.txt")});
        EXPECT_EQ(aFs.iCloses, 1);
        ExpectCleanEnd();
    }
};

TEST_F(StopTest, FromTheBytesWrittenCallback)
{
    // The flag drops while the first chunk is being reported, so the job must notice it before
    // writing a second one; the file ends at exactly one chunk.
    aServices.aOnBytesWritten = [this](qint64) { aFlags.bCanContinue.store(false); };
    Run();
    ExpectStoppedPartway(kChunk);
    EXPECT_EQ(QFileInfo(PathOf(QStringLiteral("File0.txt"))).size(), kChunk);
}

TEST_F(StopTest, FromAnotherThread)
{
    // The job waits after its second chunk until the other thread has asked it to stop.
    std::mutex mutex;
    // One condition variable carries both signals, "two chunks written" and "stop requested". Each
    // side waits with its own predicate, so neither a wakeup meant for the other side nor a signal
    // sent before the wait began can mislead it.
    std::condition_variable changed;
    int chunks = 0;
    bool stopped = false;
    aServices.aOnBytesWritten = [&](qint64) {
        std::unique_lock<std::mutex> lock(mutex);
        // Only the second call blocks. The wait releases the mutex, which lets the other thread in
        // to clear the flag.
        if (++chunks == 2) {
            changed.notify_all();
            changed.wait(lock, [&] { return stopped; });
        }
    };
    std::thread window([&] {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return chunks >= 2; });
        // Must come before stopped is set: once the job wakes, the flag is already down and no
        // third chunk can follow, which makes the length of two chunks exact.
        aFlags.bCanContinue.store(false);
        stopped = true;
        changed.notify_all();
    });
    Run();
    // The thread has to be joined before the locals it captured by reference go away. It only
    // returns once two chunks were reported, so the file must be at least that long.
    window.join();
    ExpectStoppedPartway(kChunk);
    EXPECT_EQ(QFileInfo(PathOf(QStringLiteral("File0.txt"))).size(), 2 * kChunk);
}

TEST_F(StopTest, FromTheAddFileRowStepStillWritesOneChunk)
{
    // The flag falls after the row exists but before any content is written. The expected length
    // shows that the first chunk is written regardless and the stop is honoured after it.
    aSteps.aAfterStep = [this](const QString &step, TGenerationJob &) {
        if (step == QLatin1String("AddFileRow"))
            aFlags.bCanContinue.store(false);
    };
    Run();
    ExpectStoppedPartway(kChunk);
    EXPECT_EQ(QFileInfo(PathOf(QStringLiteral("File0.txt"))).size(), kChunk);
}

TEST_F(StopTest, RandomContentStopsAfterAQuarter)
{
    // With the letter unchecked the content is random, and such a file is written in quarters: 400
    // bytes give chunks of 100, so a stop at the first callback leaves 100 bytes.
    aSteps.aInputs.bLetterChecked = false;
    aSteps.aInputs.sSizeText = QStringLiteral("400");
    aSteps.aInputs.iSizeUnit = 0;
    aServices.aOnBytesWritten = [this](qint64) { aFlags.bCanContinue.store(false); };
    Run();
    ExpectStoppedPartway(100);
    EXPECT_EQ(QFileInfo(PathOf(QStringLiteral("File0.txt"))).size(), 100);
}

// ---- failures after the free-space check -----------------------------------------------------

struct TFaultCase
{
    const char *sName;
    // An empty text here or in sClose means that this operation does not fail.
    const char *sCreate; // creation fails with this reason
    // Counted over the whole job, not per file; -1 sets no limit.
    qint64 iBudget;      // writes fail once this many bytes are written
    const char *sClose;  // close fails with this reason
    const char *sReason; // expected reason in the message
    qint64 iLeftOnDisk;  // length of the failed file afterwards; -1 none
};

// GoogleTest finds this overload through the argument's namespace and prints the case name instead
// of the raw bytes of the struct.
void PrintTo(const TFaultCase &c, std::ostream *out)
{
    *out << c.sName;
}

class FaultTest : public GenerationJobTest, public ::testing::WithParamInterface<TFaultCase>
{
};

TEST_P(FaultTest, FailedFileIsNeverDone)
{
    const TFaultCase &c = GetParam();
    aFs.sFailCreateReason = QString::fromLatin1(c.sCreate);
    aFs.iWriteBudget = c.iBudget;
    aFs.sFailCloseReason = QString::fromLatin1(c.sClose);
    aSteps.sCountText = QStringLiteral("3");
    aSteps.aInputs.sSizeText = QStringLiteral("4");
    aSteps.aInputs.iSizeUnit = 1;
    aSteps.aInputs.bNullChecked = false; // random: chunks of 1 KiB
    aSteps.aInputs.sTemplateText = QStringLiteral("F%s");

    Run();

    // Each file is 4 KiB, so only a budget above 4096 gets past the first one: 4106 fails in file
    // 1, while 1500, 2048 and -1 fail in file 0.
    const int failedAt = c.iBudget > 4096 ? 1 : 0;
    QStringList statuses;
    for (int i = 0; i < failedAt; ++i)
        statuses << QStringLiteral("Done");
    statuses << QStringLiteral("Failed");
    // The list ends with the failed file: the files after it get no row, since one failure ends
    // the whole job.
    EXPECT_EQ(aSteps.RowStatuses(), statuses);
    const auto failed = aSteps.CallsOf(QStringLiteral("ReportJobFailed"));
    ASSERT_EQ(failed.size(), 1u);
    const QString path = PathOf(QStringLiteral("F%1").arg(failedAt));
    EXPECT_EQ(failed[0].sMessage, QStringLiteral("Process cancelled here. Could not write %1: %2")
                                      .arg(path, QString::fromLatin1(c.sReason)));
    // The last three calls are the status change, the failure report and the end step, so the row
    // already reads Failed when the user is told.
    EXPECT_EQ(aSteps.aCalls[aSteps.aCalls.size() - 3].sStep, QStringLiteral("SetFileRowStatus"));
    EXPECT_EQ(aSteps.aCalls[aSteps.aCalls.size() - 3].sStatus, QStringLiteral("Failed"));
    if (c.iLeftOnDisk < 0)
        EXPECT_FALSE(QFileInfo::exists(path));
    else
        EXPECT_EQ(QFileInfo(path).size(), c.iLeftOnDisk);
    // The fake file system also records a creation that was refused, so the failed file counts in
    // every case.
    EXPECT_EQ(aFs.aCreated.size(), failedAt + 1);
    ExpectCleanEnd();
}

// With chunks of 1024 bytes, a budget of 1500 takes one whole chunk and 476 bytes of the next, and
// 2048 runs out exactly between two chunks. When closing fails, all 4096 bytes are on disk and the
// file still counts as failed.
INSTANTIATE_TEST_SUITE_P(
    Faults, FaultTest,
    ::testing::Values(
        TFaultCase{"CreateFails", "Permission denied", -1, "", "Permission denied", -1},
        TFaultCase{"WriteFailsMidChunk", "", 1500, "", "No space left on device", 1500},
        TFaultCase{"WriteFailsAtChunkStart", "", 2048, "", "No space left on device", 2048},
        TFaultCase{"SecondFileFails", "", 4096 + 10, "", "No space left on device", 10},
        TFaultCase{"CloseFails", "", -1, "Input/output error", "Input/output error", 4096}),
    TRowName());

// ---- errors escaping a step ---------------------------------------------------------------

struct TThrowCase
{
    const char *sStep;
    bool bAfter;          // throw after the step did its work
    int iKind;            // 0 runtime_error, 1 bad_alloc, 2 not an exception class
    // For bad_alloc and for a thrown value that is no exception class, the job supplies a fixed
    // text of its own; a runtime_error passes its what() through.
    const char *sMessage; // expected message
    QStringList aStatuses;
};

void PrintTo(const TThrowCase &c, std::ostream *out)
{
    *out << c.sStep << (c.bAfter ? " after" : " before") << " kind " << c.iKind;
}

class StepThrowsTest : public GenerationJobTest, public ::testing::WithParamInterface<TThrowCase>
{
};

TEST_P(StepThrowsTest, JobStillEndsCleanly)
{
    const TThrowCase &c = GetParam();
    aSteps.sCountText = QStringLiteral("2");
    aSteps.aInputs.sSizeText = QStringLiteral("10");
    aSteps.aInputs.iSizeUnit = 0;
    // These two steps do not run in an ordinary job, so their conditions are forced: a folder
    // without a drive, or 5 free bytes for a file of 10.
    if (QLatin1String(c.sStep) == QLatin1String("ReportNoDrive"))
        aSteps.sFolderText = QStringLiteral("relative");
    if (QLatin1String(c.sStep) == QLatin1String("ReportDiskFull"))
        aFs.iFreeSpace = 5;
    const auto thrower = [&c](const QString &step, TGenerationJob &) {
        if (step != QLatin1String(c.sStep))
            return;
        if (c.iKind == 0)
            throw std::runtime_error("boom in a step");
        if (c.iKind == 1)
            throw std::bad_alloc();
        // An int matches no handler for std::exception, so only a catch-all can keep it from
        // leaving the job.
        throw 7;
    };
    if (c.bAfter)
        aSteps.aAfterStep = thrower;
    else
        aSteps.aBeforeStep = thrower;

    Run();

    const auto failed = aSteps.CallsOf(QStringLiteral("ReportJobFailed"));
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].sMessage, QString::fromLatin1(c.sMessage));
    EXPECT_EQ(aSteps.RowStatuses(), c.aStatuses);
    ExpectCleanEnd();
}

// A throw before AddFileRow leaves no row to mark, while one after it leaves a row that must turn
// Failed. When SetFileRowStatus itself throws, marking the row as failed throws too, so it stays
// at Generating, yet the failure is still reported once.
INSTANTIATE_TEST_SUITE_P(
    Steps, StepThrowsTest,
    ::testing::Values(TThrowCase{"ShowJobStarted", false, 0, "boom in a step", {}},
                      TThrowCase{"ReadDestination", true, 1, "Cannot allocate memory", {}},
                      TThrowCase{"ReadJobOptions", false, 2, "Unknown error", {}},
                      TThrowCase{"ReportNoDrive", false, 0, "boom in a step", {}},
                      TThrowCase{"AddFileRow", false, 0, "boom in a step", {}},
                      TThrowCase{"AddFileRow", true, 0, "boom in a step", {kFailed}},
                      TThrowCase{"ReportDiskFull", false, 0, "boom in a step", {kFailed}},
                      TThrowCase{"SetFileRowStatus", false, 0, "boom in a step", {kGenerating}}),
    [](const ::testing::TestParamInfo<TThrowCase> &p) {
        // GoogleTest needs unique names made of letters, digits and underscores. AddFileRow occurs
        // twice with kind 0, so the Before or After part is what keeps its names apart.
        return std::string(p.param.sStep) + (p.param.bAfter ? "After" : "Before") +
               std::to_string(p.param.iKind);
    });

TEST_F(GenerationJobTest, ThrowingErrorStepsAndEndStepStillClearTheFlag)
{
    aSteps.aBeforeStep = [](const QString &step, TGenerationJob &) {
        if (step == QLatin1String("AddFileRow") || step == QLatin1String("ReportJobFailed") ||
            step == QLatin1String("ShowJobEnded"))
            throw std::runtime_error("everything fails");
    };
    Run();
    // Each failing step is still followed by the next one: an error while reporting an error must
    // not skip ShowJobEnded or the clearing of the flag.
    EXPECT_EQ(aSteps.StepNames(),
              Steps({"ShowJobStarted", "ReadDestination", "ReadJobOptions", "AddFileRow",
                     "SetFileRowStatus", "ReportJobFailed", "ShowJobEnded"}));
    EXPECT_FALSE(aFlags.bGeneratingFiles.load());
}

// ---- what the job record tells of a failure ------------------------------------------------

struct TRoomCase
{
    const char *sName = "";
    int iCreateError = 0; // creating fails with this errno's text
    int iWriteError = 0;  // writing fails with this errno's text
    qint64 iFree = kMax;  // the free-space answer
    // The step at which the job record is inspected; it must be one that the case really reaches.
    const char *sStep = "ReportJobFailed";
    bool bNoRoom = false;
};

void PrintTo(const TRoomCase &c, std::ostream *out)
{
    *out << c.sName;
}

class JobRoomTest : public GenerationJobTest, public ::testing::WithParamInterface<TRoomCase>
{
};

// A front end tells "no room" from other failures by the job record alone, and sees the free
// space the check found; the message stays the one every front end shows.
TEST_P(JobRoomTest, TheRecordTellsALackOfRoomApartFromOtherFailures)
{
    const TRoomCase &c = GetParam();
    TFakeFileSystem memory(nullptr);
    memory.iFreeSpace = c.iFree;
    if (c.iCreateError != 0)
        memory.sFailCreateReason = ErrnoText(c.iCreateError);
    if (c.iWriteError != 0) {
        memory.iFailingFile = 0;
        memory.sFailWriteReason = ErrnoText(c.iWriteError);
    }
    // The steps and the job's services must share one fake, otherwise they would see different
    // files and free space.
    aSteps.aFileSystem = &memory;
    aServices.aFileSystem = &memory;
    aSteps.sFolderText = QStringLiteral("/memory");
    aSteps.SetLetterFiles(QStringLiteral("2"), QStringLiteral("A"), QStringLiteral("1000"), 0);
    int seen = 0;
    // The record is handed to the hook, so it is checked there, before the chosen step does its
    // work.
    aSteps.aBeforeStep = [&](const QString &step, TGenerationJob &job) {
        if (step != QLatin1String(c.sStep))
            return;
        ++seen;
        EXPECT_EQ(job.bNoRoom, c.bNoRoom);
        EXPECT_EQ(job.iFreeSpace, c.iFree);
        // After a failed write nothing is left to write, so the record reads 0; when creation or
        // the space check fails, the full 1000 bytes are still outstanding.
        EXPECT_EQ(job.iFileSizeToWrite, c.iWriteError != 0 ? 0 : 1000);
    };

    Run();

    // Without this the case would pass unchecked if the step were never reached.
    EXPECT_EQ(seen, 1);
    ExpectCleanEnd();
}

// ENOSPC and EDQUOT count as lack of room, EIO and EACCES do not. The space check leaves bNoRoom
// false even with 999 bytes free for 1000, because that outcome has its own step, ReportDiskFull.
INSTANTIATE_TEST_SUITE_P(
    Failures, JobRoomTest,
    ::testing::Values(
        TRoomCase{.sName = "WriteOutOfSpace", .iWriteError = ENOSPC, .bNoRoom = true},
        TRoomCase{.sName = "WriteOverQuota", .iWriteError = EDQUOT, .bNoRoom = true},
        TRoomCase{.sName = "WriteInputOutputError", .iWriteError = EIO},
        TRoomCase{.sName = "CreateWithoutInodes", .iCreateError = ENOSPC, .bNoRoom = true},
        TRoomCase{.sName = "CreateRefused", .iCreateError = EACCES},
        TRoomCase{.sName = "CheckFindsTooLittle", .iFree = 999, .sStep = "ReportDiskFull"},
        TRoomCase{.sName = "CheckCannotBeRead", .iFree = -1, .sStep = "ReportDiskFull"}),
    TRowName());

} // namespace
