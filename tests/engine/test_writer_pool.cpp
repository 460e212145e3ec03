// The writer pool with makers that make no file: the order rows are told in, a file that ends the
// job, files given back unbegun and a stop, each brought about by the makers holding files back.

#include "engine/writer_pool.h"

#include <QString>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <ostream>
#include <thread>
#include <vector>

namespace {

std::vector<qint32> Numbers(qint32 first, qint32 end)
{
    std::vector<qint32> numbers;
    for (qint32 i = first; i < end; ++i)
        numbers.push_back(i);
    return numbers;
}

// What the writers' makers did, file by file, for the test to wait on and look at.
class TMakerLog
{
public:
    void Begin(qint32 file) { Note(aBegun, file); }
    void End(qint32 file) { Note(aEnded, file); }
    void Batch(qsizetype files) { Note(aBatches, qint32(files)); }

    // Waits until ready holds, asked under the log's lock at every change and every
    // millisecond (what it asks may be the pool's); false, noted, when that takes far longer than
    // it ever should: the test fails rather than hangs.
    bool WaitUntil(const std::function<bool()> &ready)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        std::unique_lock lock(aMutex);
        while (!ready()) {
            if (std::chrono::steady_clock::now() > until) {
                bTimedOut = true;
                return false;
            }
            aChanged.wait_for(lock, std::chrono::milliseconds(1));
        }
        return true;
    }

    // For what WaitUntil asks, under the log's lock.
    bool Began(qint32 file) const { return std::ranges::count(aBegun, file) > 0; }
    qsizetype BegunCount() const { return qsizetype(aBegun.size()); }
    bool EndedFile(qint32 file) const { return std::ranges::count(aEnded, file) > 0; }
    bool Released() const { return bReleased; }

    std::vector<qint32> Begun() { return Copy(aBegun); }
    std::vector<qint32> Ended() { return Copy(aEnded); }
    std::vector<qint32> Batches() { return Copy(aBatches); }
    bool TimedOut()
    {
        const std::lock_guard lock(aMutex);
        return bTimedOut;
    }

    // Lets the files held back go on.
    void Release()
    {
        {
            const std::lock_guard lock(aMutex);
            bReleased = true;
        }
        aChanged.notify_all();
    }

private:
    void Note(std::vector<qint32> &into, qint32 value)
    {
        {
            const std::lock_guard lock(aMutex);
            into.push_back(value);
        }
        aChanged.notify_all();
    }
    std::vector<qint32> Copy(const std::vector<qint32> &from)
    {
        const std::lock_guard lock(aMutex);
        return from;
    }

    std::mutex aMutex;
    std::condition_variable aChanged;
    std::vector<qint32> aBegun;
    std::vector<qint32> aEnded;
    std::vector<qint32> aBatches;
    bool bReleased = false;
    bool bTimedOut = false;
};

// How a fake maker makes one file: sets its outcome, and may wait on the log first.
using TMakeOne =
    std::function<void(TPoolFile &file, TMakerLog &log, const TGoOn &goOn, const TByteSink &)>;

// Makes every file with make, one at a time or, with together, all that the pool takes together,
// ending a batch after a file that failed or found no room as the job's maker does. A file made
// has the identity {1, its number} unless make gave it one.
class TFakeMaker final : public TFileMaker
{
public:
    TFakeMaker(TMakerLog &log, TMakeOne make, bool together)
        : aLog(log), aMake(std::move(make)), bTogether(together)
    {
    }

    bool TakesTogether(const TGenerationJob &) const override { return bTogether; }

    qsizetype Make(std::span<TPoolFile *const> files, const TGoOn &goOn,
                   const TByteSink &onBytes) override
    {
        aLog.Batch(qsizetype(files.size()));
        for (size_t i = 0; i < files.size(); ++i) {
            TPoolFile &file = *files[i];
            aLog.Begin(file.aJob.iCurrentFileIndex);
            aMake(file, aLog, goOn, onBytes);
            if (!file.aOutcome.aIdentity)
                file.aOutcome.aIdentity = TFileIdentity{1, quint64(file.aJob.iCurrentFileIndex)};
            aLog.End(file.aJob.iCurrentFileIndex);
            if (file.aOutcome.aFailure || file.aOutcome.bDiskFull)
                return qsizetype(i + 1);
        }
        return qsizetype(files.size());
    }

private:
    TMakerLog &aLog;
    TMakeOne aMake;
    bool bTogether;
};

TGenerationJob PlannedFile(qint32 number)
{
    TGenerationJob job;
    job.iCurrentFileIndex = number;
    job.sCurrentFileName = QStringLiteral("File%1.txt").arg(number);
    job.iFileSizeToWrite = 1024;
    job.iFileLength = 1024;
    return job;
}

// A row the job's thread told: the file, its name as planned and how it went.
struct TToldRow
{
    qint32 iFile = 0;
    QString sName;
    TFileOutcome aOutcome;
};

std::vector<qint32> FilesOf(const std::vector<TToldRow> &rows)
{
    std::vector<qint32> files;
    for (const TToldRow &row : rows)
        files.push_back(row.iFile);
    return files;
}

std::vector<qint32> Sorted(std::vector<qint32> files)
{
    std::ranges::sort(files);
    return files;
}

class WriterPoolTest : public ::testing::Test
{
protected:
    // Plans files 0 to count - 1 and starts writers, each with a fake maker of make.
    void Start(qint32 writers, qint32 count, TMakeOne make, bool together = false)
    {
        aPool = std::make_unique<TWriterPool>(aFlags, [this, make, together] {
            return std::make_unique<TFakeMaker>(aLog, make, together);
        });
        for (qint32 i = 0; i < count; ++i)
            aPool->Add(PlannedFile(i));
        aPool->Start(writers);
    }

    // Reports the files as the job's thread does, until none is left; the rows told, in order.
    std::vector<TToldRow> TellAll()
    {
        std::vector<TToldRow> rows;
        for (;;) {
            const TWriterPool::TNext next = aPool->Front();
            if (next == TWriterPool::TNext::None)
                break;
            if (next == TWriterPool::TNext::Waiting)
                continue;
            const TPoolFile &file = aPool->Ended();
            rows.push_back(
                {file.aJob.iCurrentFileIndex, file.aJob.sCurrentFileName, file.aOutcome});
            aPool->Pop();
        }
        return rows;
    }

    void TearDown() override
    {
        // What a test left held goes on, so that the writers end.
        aLog.Release();
        if (aPool)
            aPool->Stop();
        EXPECT_FALSE(aLog.TimedOut()) << "a maker waited for what never came";
    }

    TJobFlags aFlags;
    TMakerLog aLog;
    std::unique_ptr<TWriterPool> aPool;
};

// File 0 is held until the other writer has made files 1 to 5, and a while longer, in which a
// pool that told files as they end would tell those: the rows still come in file order, each with
// the job planned for it and told once it has ended.
TEST_F(WriterPoolTest, RowsAreToldInFileOrderWhenLaterFilesEndFirst)
{
    Start(2, 6, [](TPoolFile &file, TMakerLog &log, const TGoOn &, const TByteSink &) {
        if (file.aJob.iCurrentFileIndex != 0)
            return;
        log.WaitUntil([&log] {
            return std::ranges::all_of(Numbers(1, 6),
                                       [&log](qint32 n) { return log.EndedFile(n); });
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    });
    const std::vector<TToldRow> rows = TellAll();

    const std::vector<qint32> ended = aLog.Ended();
    ASSERT_EQ(Sorted(ended), Numbers(0, 6));
    EXPECT_EQ(ended.back(), 0) << "file 0 ends last";
    EXPECT_EQ(FilesOf(rows), Numbers(0, 6));
    for (const TToldRow &row : rows) {
        EXPECT_EQ(row.sName, QStringLiteral("File%1.txt").arg(row.iFile));
        EXPECT_EQ(row.aOutcome.aIdentity, (TFileIdentity{1, quint64(row.iFile)}));
    }
}

// Which way a file ends the job early, and whether the writer meant it: a failure or no room.
struct TEarlyEnd
{
    const char *sName;
    bool bFails; // else: no room
};

void PrintTo(const TEarlyEnd &end, std::ostream *out)
{
    *out << end.sName;
}

class WriterPoolEarlyEnd : public WriterPoolTest, public ::testing::WithParamInterface<TEarlyEnd>
{
};

// File 4 ends the job while file 5 is being made by the other writer: file 5 is made to its end
// and told after it, with its own outcome; files 6 on are never begun nor told, and the pool
// goes on no more.
TEST_P(WriterPoolEarlyEnd, EndsEveryWriterAfterItsCurrentFile)
{
    const bool fails = GetParam().bFails;
    Start(2, 12, [fails](TPoolFile &file, TMakerLog &log, const TGoOn &goOn, const TByteSink &) {
        const qint32 number = file.aJob.iCurrentFileIndex;
        if (number == 4) {
            log.WaitUntil([&log] { return log.Began(5); });
            if (fails)
                file.aOutcome.aFailure =
                    TFileFailure{file.aJob.sCurrentFileName, QStringLiteral("broken"), false};
            else
                file.aOutcome.bDiskFull = true;
        } else if (number == 5) {
            // Made while the job ends: the other writers are told to go no further.
            log.WaitUntil([&goOn] { return !goOn(); });
            file.aOutcome.aIdentity = TFileIdentity{2, 5};
        }
    });
    const std::vector<TToldRow> rows = TellAll();

    EXPECT_EQ(FilesOf(rows), Numbers(0, 6));
    EXPECT_EQ(Sorted(aLog.Begun()), Numbers(0, 6));
    ASSERT_EQ(rows.size(), 6U);
    EXPECT_EQ(rows[4].aOutcome.aFailure.has_value(), fails);
    EXPECT_EQ(rows[4].aOutcome.bDiskFull, !fails);
    EXPECT_FALSE(rows[5].aOutcome.aFailure);
    EXPECT_FALSE(rows[5].aOutcome.bDiskFull);
    EXPECT_EQ(rows[5].aOutcome.aIdentity, (TFileIdentity{2, 5}));
    EXPECT_FALSE(aPool->GoesOn());
    EXPECT_TRUE(aFlags.bCanContinue.load()) << "the front end's flag is its own";
}

INSTANTIATE_TEST_SUITE_P(Ways, WriterPoolEarlyEnd,
                         ::testing::Values(TEarlyEnd{"Failure", true}, TEarlyEnd{"NoRoom", false}),
                         [](const auto &param) { return std::string(param.param.sName); });

// One writer takes five small files together; the second finds no room, so the maker begins no
// more of them: the three it gives back are never made again nor told.
TEST_F(WriterPoolTest, FilesGivenBackUnbegunAreNeverTold)
{
    Start(
        1, 5,
        [](TPoolFile &file, TMakerLog &, const TGoOn &, const TByteSink &) {
            file.aOutcome.bDiskFull = file.aJob.iCurrentFileIndex == 1;
        },
        true);
    const std::vector<TToldRow> rows = TellAll();

    EXPECT_EQ(aLog.Batches(), std::vector<qint32>{5});
    EXPECT_EQ(aLog.Begun(), Numbers(0, 2));
    EXPECT_EQ(FilesOf(rows), Numbers(0, 2));
    ASSERT_EQ(rows.size(), 2U);
    EXPECT_TRUE(rows[1].aOutcome.bDiskFull);
}

// The front end stops the job while each writer is in a file: both files are made to their end
// (their makers see the stop) and told, and no other file is begun or told.
TEST_F(WriterPoolTest, AStopEndsEveryWriterAfterItsCurrentFile)
{
    std::atomic<int> sawStop{0};
    Start(2, 20, [&sawStop](TPoolFile &, TMakerLog &log, const TGoOn &goOn, const TByteSink &) {
        log.WaitUntil([&log] { return log.Released(); });
        if (!goOn())
            ++sawStop;
    });
    ASSERT_TRUE(aLog.WaitUntil([this] { return aLog.BegunCount() >= 2; }));
    aFlags.bCanContinue.store(false);
    aLog.Release();
    const std::vector<TToldRow> rows = TellAll();

    EXPECT_EQ(Sorted(aLog.Begun()), Numbers(0, 2));
    EXPECT_EQ(FilesOf(rows), Numbers(0, 2));
    EXPECT_EQ(sawStop.load(), 2);
    EXPECT_FALSE(aPool->GoesOn());
}

// Bytes a writer puts out wake the job's thread before the file ends, to be passed on.
TEST_F(WriterPoolTest, BytesWrittenArePassedOnBeforeTheFileEnds)
{
    constexpr qint64 kBytes = qint64(5) << 20;
    Start(2, 1, [](TPoolFile &, TMakerLog &log, const TGoOn &, const TByteSink &onBytes) {
        // Mostly after the job's thread waits, so that it must be woken to see them.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        onBytes(kBytes);
        log.WaitUntil([&log] { return log.Released(); });
    });
    EXPECT_EQ(aPool->Front(), TWriterPool::TNext::Waiting);
    EXPECT_EQ(aPool->TakeBytes(), kBytes);
    aLog.Release();
    EXPECT_EQ(FilesOf(TellAll()), Numbers(0, 1));
    EXPECT_EQ(aPool->TakeBytes(), 0);
}

} // namespace
