#include "engine/writer_pool.h"

#include "engine/writer_claim.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

// A file planned, with where it is: taken by a writer, and ended.
struct TWriterWork
{
    TPoolFile aFile;
    bool bTaken = false;
    bool bEnded = false;
};

} // namespace

class TWriterPool::TState
{
public:
    TState(TJobFlags &flags, TFileMakers makers) : aFlags(flags), aMakers(std::move(makers)) {}

    void Start(qint32 writers)
    {
        iWriters = writers;
        aPlaces.assign(size_t(writers), {});
        for (qint32 i = 0; i < writers; ++i)
            aThreads.emplace_back([this, i] { RunWriter(i); });
    }

    void Stop()
    {
        {
            const std::lock_guard lock(aMutex);
            bQuit = true;
            bEnded.store(true);
        }
        aWorkAdded.notify_all();
        aReportable.notify_all();
        for (std::thread &thread : aThreads)
            thread.join();
        aThreads.clear();
    }

    qsizetype Planned()
    {
        const std::lock_guard lock(aMutex);
        return qsizetype(aWorks.size());
    }

    qsizetype Add(TGenerationJob job)
    {
        bool wake = false;
        qsizetype planned = 0;
        {
            const std::lock_guard lock(aMutex);
            aWorks.push_back({{std::move(job), {}}, false, false});
            ++iUntaken;
            wake = iWritersWaiting > 0;
            planned = qsizetype(aWorks.size());
        }
        if (wake)
            aWorkAdded.notify_one();
        return planned;
    }

    // Every change it waits for comes with a notification: a file ended, a share of bytes
    // written, a writer leaving.
    TNext Front()
    {
        std::unique_lock lock(aMutex);
        const auto none = [this] {
            if (!GoesOn()) {
                while (!aWorks.empty() && !aWorks.front().bTaken) {
                    aWorks.pop_front();
                    ++iFront;
                    --iUntaken;
                }
            }
            return aWorks.empty();
        };
        bReporterWaiting = true;
        aReportable.wait(lock, [this, &none] {
            return none() || aWorks.front().bEnded || iBytes.load() >= kWakeBytes;
        });
        bReporterWaiting = false;
        if (none())
            return TNext::None;
        return aWorks.front().bEnded ? TNext::Ended : TNext::Waiting;
    }

    TPoolFile &Ended() { return aWorks.front().aFile; }

    void Pop()
    {
        const std::lock_guard lock(aMutex);
        aWorks.pop_front();
        ++iFront;
    }

    qint64 TakeBytes() { return iBytes.exchange(0); }

    bool GoesOn() const { return aFlags.bCanContinue.load() && !bEnded.load(); }

private:
    // Takes the file the writer is to make next (under the lock, with a file not yet taken).
    TWriterWork &Take(qint32 writerIndex)
    {
        const TPlannedFiles files{
            .iFirst = iFront,
            .iCount = qint64(aWorks.size()),
            .aFolderOf = [this](qint64 number) -> const QString & {
                return aWorks[size_t(number - iFront)].aFile.aJob.sCurrentFolder;
            },
            .aTakenOf = [this](qint64 number) { return aWorks[size_t(number - iFront)].bTaken; }};
        const qint64 number = FileToTake(files, aPlaces, writerIndex);
        TWriterWork &work = aWorks[size_t(number - iFront)];
        work.bTaken = true;
        --iUntaken;
        TWriterPlace &place = aPlaces[size_t(writerIndex)];
        place.iNext = number + 1;
        // Files of one folder share its name: it is copied only when the writer moves on.
        if (!place.sFolder.isSharedWith(work.aFile.aJob.sCurrentFolder))
            place.sFolder = work.aFile.aJob.sCurrentFolder;
        return work;
    }

    // Takes, after the file just taken, the files that follow it in its folder to be made with
    // it, leaving the other writers their share of the files planned (under the lock).
    void TakeFollowing(qint32 writerIndex, const TFileMaker &maker,
                       std::vector<TWriterWork *> &taken)
    {
        const TGenerationJob &first = taken.front()->aFile.aJob;
        const qsizetype most =
            std::min(kTogetherFiles, std::max<qsizetype>(1, (iUntaken + 1) / iWriters));
        qint64 bytes = std::max<qint64>(first.iFileSizeToWrite, 0);
        TWriterPlace &place = aPlaces[size_t(writerIndex)];
        while (qsizetype(taken.size()) < most) {
            const qint64 at = place.iNext - iFront;
            if (at < 0 || at >= qint64(aWorks.size()))
                break;
            TWriterWork &work = aWorks[size_t(at)];
            // A file another writer took is its own: its job is not looked at here.
            if (work.bTaken)
                break;
            const TGenerationJob &job = work.aFile.aJob;
            const qint64 length = std::max<qint64>(job.iFileSizeToWrite, 0);
            if (job.sCurrentFolder != first.sCurrentFolder || !maker.TakesTogether(job) ||
                bytes + length > kTogetherBytes)
                break;
            work.bTaken = true;
            --iUntaken;
            ++place.iNext;
            bytes += length;
            taken.push_back(&work);
        }
    }

    // Makes the files taken; those it did not begin go back untaken, the rest have ended.
    void MakeTaken(TFileMaker &maker, const std::vector<TWriterWork *> &taken, const TGoOn &goOn,
                   const TByteSink &onBytes)
    {
        std::vector<TPoolFile *> files;
        files.reserve(taken.size());
        for (TWriterWork *work : taken)
            files.push_back(&work->aFile);
        // A maker begins the first file always.
        const qsizetype begun =
            std::clamp<qsizetype>(maker.Make(files, goOn, onBytes), 1, qsizetype(files.size()));
        bool wake = false;
        {
            const std::lock_guard lock(aMutex);
            for (qsizetype i = 0; i < qsizetype(taken.size()); ++i) {
                TWriterWork &work = *taken[size_t(i)];
                if (i >= begun) {
                    // Never begun: passed over like the files no writer took.
                    work.bTaken = false;
                    ++iUntaken;
                    wake = true;
                    continue;
                }
                // A file that failed or found no room ends the other writers too.
                if (work.aFile.aOutcome.aFailure || work.aFile.aOutcome.bDiskFull)
                    bEnded.store(true);
                work.bEnded = true;
            }
            wake = bReporterWaiting && (wake || ReportDue());
        }
        if (wake)
            aReportable.notify_one();
    }

    void RunWriter(qint32 writerIndex)
    {
        const std::unique_ptr<TFileMaker> maker = aMakers();
        const TGoOn goOn{aFlags.bCanContinue, &bEnded};
        const TByteSink onBytes = [this](qint64 bytes) {
            const qint64 before = iBytes.fetch_add(bytes);
            if (before < kWakeBytes && before + bytes >= kWakeBytes)
                WakeReporter();
        };
        std::vector<TWriterWork *> taken;
        for (;;) {
            {
                std::unique_lock lock(aMutex);
                ++iWritersWaiting;
                aPlaces[size_t(writerIndex)].bBusy = false;
                aWorkAdded.wait(lock, [this] { return bQuit || !GoesOn() || iUntaken > 0; });
                --iWritersWaiting;
                if (bQuit || !GoesOn()) {
                    // The job's thread may wait for the file this writer will not take.
                    lock.unlock();
                    WakeReporter();
                    return;
                }
                taken.assign(1, &Take(writerIndex));
                if (maker->TakesTogether(taken.front()->aFile.aJob))
                    TakeFollowing(writerIndex, *maker, taken);
                aPlaces[size_t(writerIndex)].bBusy = true;
            }
            MakeTaken(*maker, taken, goOn, onBytes);
        }
    }

    // Whether the job's thread has files to report that cannot wait (under the lock): the first
    // files have ended and there are a batch of them, or the writers are about to run out of
    // files, or the job ends. Fewer wake-ups for many small files.
    bool ReportDue() const
    {
        if (aWorks.empty() || !aWorks.front().bEnded)
            return false;
        if (!GoesOn() || iUntaken <= iWriters)
            return true;
        qsizetype ended = 0;
        while (ended < qsizetype(aWorks.size()) && ended < kReportBatch &&
               aWorks[size_t(ended)].bEnded)
            ++ended;
        return ended >= kReportBatch;
    }

    // Files ended in order that wake the job's thread to report them.
    static constexpr qsizetype kReportBatch = 64;

    // Wakes the job's thread if it waits: through the lock, so that it either waits already or
    // has yet to look at what changed.
    void WakeReporter()
    {
        bool wake = false;
        {
            const std::lock_guard lock(aMutex);
            wake = bReporterWaiting;
        }
        if (wake)
            aReportable.notify_one();
    }

    // Bytes written that wake the job's thread to pass them on before a file ends.
    static constexpr qint64 kWakeBytes = qint64(4) << 20;

    TJobFlags &aFlags;
    const TFileMakers aMakers;
    std::vector<std::thread> aThreads;
    qint32 iWriters = 0;
    std::mutex aMutex;
    std::condition_variable aWorkAdded;  // writers wait here for a file to take
    std::condition_variable aReportable; // the job's thread waits here
    int iWritersWaiting = 0;
    bool bReporterWaiting = false;
    std::vector<TWriterPlace> aPlaces;
    std::deque<TWriterWork> aWorks; // from the next file to report on, in order
    qint64 iFront = 0;              // the count of files passed on, the place of aWorks.front()
    qint64 iUntaken = 0;            // files in aWorks no writer has taken
    bool bQuit = false;
    std::atomic<bool> bEnded{false}; // a writer ended the job, or the pool is stopping
    std::atomic<qint64> iBytes{0};
};

TWriterPool::TWriterPool(TJobFlags &flags, TFileMakers makers)
    : aState(std::make_unique<TState>(flags, std::move(makers)))
{
}

TWriterPool::~TWriterPool()
{
    Stop();
}

void TWriterPool::Start(qint32 writers)
{
    aState->Start(writers);
}

void TWriterPool::Stop()
{
    aState->Stop();
}

qsizetype TWriterPool::Planned()
{
    return aState->Planned();
}

qsizetype TWriterPool::Add(TGenerationJob job)
{
    return aState->Add(std::move(job));
}

TWriterPool::TNext TWriterPool::Front()
{
    return aState->Front();
}

TPoolFile &TWriterPool::Ended()
{
    return aState->Ended();
}

void TWriterPool::Pop()
{
    aState->Pop();
}

qint64 TWriterPool::TakeBytes()
{
    return aState->TakeBytes();
}

bool TWriterPool::GoesOn() const
{
    return aState->GoesOn();
}
