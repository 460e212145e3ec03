// When a job asks the free space: before every file (the window's way), or when the bytes begun
// since the last answer could take half of it, for one writer and for several sharing the count.
// The disk is a file system in memory whose free space is what its budget leaves.

#include "engine/free_space.h"
#include "engine/generation_job.h"
#include "engine/job_settings.h"
#include "tests/engine/job_test_fixture.h"
#include "tests/support/named_rows.h"

#include <ostream>
#include <vector>

namespace {

// ---- the rule a file fits by ---------------------------------------------------------------

struct TFitCase
{
    qint64 iFree;
    qint64 iRoom;
    qint64 iLength;
    bool bFits;
};

TEST(FileFits, WhatIsLeftMustBeLargerThanTheFile)
{
    const TFitCase cases[] = {
        {101, 0, 100, true},                      // a byte more than the file
        {100, 0, 100, false},                     // exactly the file is not enough
        {300, 100, 199, true},                    // files waiting take their room first
        {300, 100, 200, false}, {0, 0, 0, false}, // nothing left, not even for an empty file
        {0, 0, -5, true},                         // any answer lets a file of no bytes through
        {-1, 0, -5, false}                        // a failed query never passes
    };
    for (const TFitCase &c : cases)
        EXPECT_EQ(FileFits(c.iFree, c.iRoom, c.iLength), c.bFits)
            << c.iFree << ' ' << c.iRoom << ' ' << c.iLength;
}

// ---- jobs on a disk that fills ---------------------------------------------------------------

struct TAskCase
{
    const char *sName;
    TFreeSpaceAsking iAsking;
    qint32 iWriters;
    bool bTogether; // the file services take many small files at once
    qint32 iCount;
    qint64 iSize;   // every file's
    qint64 iBudget; // the disk's free space before the job
    qint32 iLeastQueries;
    qint32 iMostQueries;
};

void PrintTo(const TAskCase &c, std::ostream *out)
{
    *out << c.sName;
}

constexpr qint64 kKiB = 1024;
constexpr qint64 kGiB = 1024 * kMiB;
constexpr qint64 kFloor = TFreeSpaceBudget::kFloor;

const TAskCase kAskCases[] = {
    // A roomy disk is asked a handful of times, once a writer at most before the first answer.
    {"RoomyOneWriter", TFreeSpaceAsking::WhenItMatters, 1, false, 10000, kKiB, kGiB, 1, 1},
    {"RoomyFourWriters", TFreeSpaceAsking::WhenItMatters, 4, false, 10000, kKiB, kGiB, 1, 4},
    {"RoomyFourWritersTogether", TFreeSpaceAsking::WhenItMatters, 4, true, 10000, kKiB, kGiB, 1, 4},
    // A disk that fills is asked again each time the files begun take half of the last answer,
    // and before every file once below the floor.
    {"FillingOneWriter", TFreeSpaceAsking::WhenItMatters, 1, false, 600, kMiB, 640 * kMiB, 4, 120},
    {"FillingFourWriters", TFreeSpaceAsking::WhenItMatters, 4, false, 600, kMiB, 640 * kMiB, 4,
     200},
    {"FillingFourWritersTogether", TFreeSpaceAsking::WhenItMatters, 4, true, 9600, 64 * kKiB,
     640 * kMiB, 4, 2000},
    // A nearly full disk is asked before every file.
    {"NearlyFullOneWriter", TFreeSpaceAsking::WhenItMatters, 1, false, 200, 100 * kKiB, 30 * kMiB,
     200, 200},
    {"NearlyFullFourWritersTogether", TFreeSpaceAsking::WhenItMatters, 4, true, 200, 50 * kKiB,
     30 * kMiB, 200, 400},
    // The window's way: before every file, however roomy the disk.
    {"EveryFileOneWriter", TFreeSpaceAsking::EveryFile, 1, false, 2000, kKiB, kGiB, 2000, 2000},
    {"EveryFileFourWritersTogether", TFreeSpaceAsking::EveryFile, 4, true, 2000, kKiB, kGiB, 2000,
     4000},
};

class FreeSpaceJob : public GenerationJobTest
{
protected:
    void SetUp() override
    {
        GenerationJobTest::SetUp();
        aMemory.bKeepMemory = false;
        aMemory.bCheckUniform = false;
        aMemory.bFreeSpaceFromBudget = true;
        aSteps.aFileSystem = &aMemory;
        aServices.aFileSystem = &aMemory;
        aSteps.sFolderText = QStringLiteral("/memory");
    }

    void RunFiles(qint32 count, qint64 size, qint32 writers, qint64 budget)
    {
        TJobSettings settings;
        settings.iCount = count;
        settings.aSizes = {.iMode = TSizeMode::Same, .iFirst = size};
        settings.iContent = TContentKind::Letter;
        settings.sDecimalSymbol = QLatin1Char('.');
        settings.iFileStreamSeed = 20270102;
        aSteps.aSettings = settings;
        aSteps.sCountText = QString::number(count);
        aServices.iWriters = writers;
        aMemory.iWriteBudget = budget;
        Run();
        ExpectCleanEnd();
    }

    TFakeFileSystem aMemory{nullptr};
};

class FreeSpaceAsked : public FreeSpaceJob, public ::testing::WithParamInterface<TAskCase>
{
};

// Every file begins on an answer that, less the files begun since, leaves room for it; between
// two answers the files begun take at most half of the first (one file below the floor), give or
// take what the other writers had begun and not yet made when it came.
TEST_P(FreeSpaceAsked, AsOftenAsTheRuleSaysAndNeverPastTheLastAnswer)
{
    const TAskCase &c = GetParam();
    // Services as the window has them unless the case asks rarely.
    if (c.iAsking != TFreeSpaceAsking::EveryFile)
        aServices.iFreeSpaceAsking = c.iAsking;
    aMemory.bTogether = c.bTogether;

    RunFiles(c.iCount, c.iSize, c.iWriters, c.iBudget);

    EXPECT_EQ(aSteps.RowStatuses(), QStringList(c.iCount, QStringLiteral("Done")));
    EXPECT_EQ(aMemory.iBytesWritten, c.iCount * c.iSize);
    const std::vector<TFakeFileSystem::TFreeSpaceAnswer> &answers = aMemory.aFreeSpaceAnswers;
    EXPECT_GE(qint32(answers.size()), c.iLeastQueries);
    EXPECT_LE(qint32(answers.size()), c.iMostQueries);
    ASSERT_FALSE(answers.empty());
    EXPECT_EQ(answers.front().iCreatedBefore, 0);

    // Files a writer may have begun on an earlier answer and not yet created.
    const qint64 inFlight = c.iWriters > 1 ? qint64(c.iWriters) * (c.bTogether ? 64 : 1) : 0;
    for (size_t i = 0; i < answers.size(); ++i) {
        const TFakeFileSystem::TFreeSpaceAnswer &answer = answers[i];
        const qint32 until = i + 1 < answers.size() ? answers[i + 1].iCreatedBefore : c.iCount;
        const qint64 created = until - answer.iCreatedBefore;
        if (c.iAsking == TFreeSpaceAsking::EveryFile || answer.iFree < kFloor) {
            EXPECT_LE(created, 1 + inFlight) << "answer " << i << " of " << answer.iFree;
        } else {
            EXPECT_LE(created * c.iSize, answer.iFree / 2 + inFlight * c.iSize)
                << "answer " << i << " of " << answer.iFree;
        }
        if (c.iWriters == 1) {
            // One writer creates its files in order, each after the one before is written.
            EXPECT_EQ(answer.iWrittenBefore, answer.iCreatedBefore * c.iSize);
            EXPECT_GT(answer.iFree - (created - 1) * c.iSize, c.iSize) << "answer " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, FreeSpaceAsked, ::testing::ValuesIn(kAskCases), TRowName());

struct TNoRoomCase
{
    const char *sName;
    TFreeSpaceAsking iAsking;
    qint32 iWriters;
    qint64 iSize;
    qint64 iBudget;
    qint32 iFit; // the files the disk takes
};

void PrintTo(const TNoRoomCase &c, std::ostream *out)
{
    *out << c.sName;
}

const TNoRoomCase kNoRoomCases[] = {
    // Judged by answers above the floor until the last files.
    {"RoomyAtFirstOneWriter", TFreeSpaceAsking::WhenItMatters, 1, 10 * kMiB, 100 * kMiB + 5, 10},
    {"NearlyFullOneWriter", TFreeSpaceAsking::WhenItMatters, 1, kMiB, 20 * kMiB + 5, 20},
    {"EveryFileOneWriter", TFreeSpaceAsking::EveryFile, 1, 10 * kMiB, 100 * kMiB + 5, 10},
};

class FreeSpaceNoRoom : public FreeSpaceJob, public ::testing::WithParamInterface<TNoRoomCase>
{
};

// The file the last answer, less what was begun since, has no room for is never begun: the disk
// is reported full and nothing more is made.
TEST_P(FreeSpaceNoRoom, AFileThatDoesNotFitNeverBegins)
{
    const TNoRoomCase &c = GetParam();
    aServices.iFreeSpaceAsking = c.iAsking;

    RunFiles(c.iFit + 5, c.iSize, c.iWriters, c.iBudget);

    QStringList statuses(c.iFit, QStringLiteral("Done"));
    statuses << QStringLiteral("Cancelled");
    EXPECT_EQ(aSteps.RowStatuses(), statuses);
    EXPECT_EQ(aSteps.CallsOf(QStringLiteral("ReportDiskFull")).size(), 1u);
    EXPECT_TRUE(aSteps.CallsOf(QStringLiteral("ReportJobFailed")).empty());
    EXPECT_EQ(aMemory.aCreated.size(), c.iFit);
    EXPECT_EQ(aMemory.iBytesWritten, c.iFit * c.iSize);
    // The file was refused on a fresh answer, the one its row tells of.
    ASSERT_FALSE(aMemory.aFreeSpaceAnswers.empty());
    EXPECT_EQ(aMemory.aFreeSpaceAnswers.back().iCreatedBefore, c.iFit);
    EXPECT_EQ(aMemory.aFreeSpaceAnswers.back().iFree, c.iBudget - c.iFit * c.iSize);
}

INSTANTIATE_TEST_SUITE_P(Table, FreeSpaceNoRoom, ::testing::ValuesIn(kNoRoomCases), TRowName());

// Someone else fills the disk after the third file. Asked rarely, the fourth file begins on the
// last answer and its write finds no room: a failed file that ran out of room. Asked before
// every file, it is never begun.
TEST_F(FreeSpaceJob, DiskFilledBetweenAnswers)
{
    for (const TFreeSpaceAsking asking :
         {TFreeSpaceAsking::WhenItMatters, TFreeSpaceAsking::EveryFile}) {
        const bool rarely = asking == TFreeSpaceAsking::WhenItMatters;
        aServices.iFreeSpaceAsking = asking;
        aSteps.aCalls.clear();
        aMemory.aCreated.clear();
        aMemory.aFreeSpaceAnswers.clear();
        aMemory.iBytesWritten = 0;
        bool noRoom = false;
        aSteps.aAfterStep = [this, &noRoom](const QString &step, TGenerationJob &job) {
            if (step == QLatin1String("SetFileRowStatus") && job.iCurrentFileIndex == 2)
                aMemory.SetWriteBudget(3 * kMiB);
            if (step == QLatin1String("ReportJobFailed"))
                noRoom = job.bNoRoom;
        };

        RunFiles(10, kMiB, 1, kGiB);

        EXPECT_EQ(aSteps.RowStatuses(),
                  QStringList({"Done", "Done", "Done", rarely ? "Failed" : "Cancelled"}));
        EXPECT_EQ(aMemory.aFreeSpaceAnswers.size(), rarely ? 1u : 4u);
        EXPECT_EQ(aMemory.aCreated.size(), rarely ? 4 : 3);
        EXPECT_EQ(aSteps.CallsOf(QStringLiteral("ReportJobFailed")).size(), rarely ? 1u : 0u);
        EXPECT_EQ(aSteps.CallsOf(QStringLiteral("ReportDiskFull")).size(), rarely ? 0u : 1u);
        EXPECT_EQ(noRoom, rarely);
    }
}

} // namespace
