#include "engine/behind_worker.h"

#include <QByteArray>
#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

// Work behind runs in the order given, one at a time, on its own buffer, while the caller fills
// its buffer.
TEST(BehindWorker, WorkRunsInOrderOnItsOwnBuffer)
{
    TBehindWorker worker;
    std::vector<QByteArray> seen;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    char *own = worker.OwnBuffer();
    char *free = worker.FreeBuffer();
    ASSERT_NE(own, free);
    EXPECT_EQ(worker.FreeBuffer(), free);
    worker.Behind([&seen, own, released] {
        released.wait();
        std::memset(own, 'a', TBehindWorker::kPieceLength);
        seen.emplace_back(own, TBehindWorker::kPieceLength);
    });
    std::memset(free, 'x', TBehindWorker::kPieceLength);
    release.set_value();
    // The second work waits for the first: the same buffer, the second letter last.
    worker.Behind([&seen, own] {
        std::memset(own, 'b', 8);
        seen.emplace_back(own, 8);
    });
    worker.Settle();
    EXPECT_EQ(seen, (std::vector<QByteArray>{QByteArray(TBehindWorker::kPieceLength, 'a'),
                                             QByteArray(8, 'b')}));
    EXPECT_EQ(QByteArray(free, TBehindWorker::kPieceLength),
              QByteArray(TBehindWorker::kPieceLength, 'x'));
}

// Settle waits for the work given last.
TEST(BehindWorker, SettleWaitsForTheWorkGivenLast)
{
    TBehindWorker worker;
    std::atomic<int> done{0};
    worker.Behind([&done] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ++done;
    });
    worker.Settle();
    EXPECT_EQ(done.load(), 1);
}

// Work handed over is done, though the worker goes right after handing it and before its thread
// has begun it: a hash beside the writes is never dropped. In every round of many, since the
// thread begins the last work before the worker goes only now and then.
TEST(BehindWorker, WorkHandedOverIsDoneBeforeTheWorkerGoes)
{
    constexpr int kRounds = 300;
    constexpr int kWorks = 21;
    int roundsShort = 0;
    for (int round = 0; round < kRounds; ++round) {
        std::atomic<int> done{0};
        {
            TBehindWorker worker;
            for (int i = 0; i < kWorks; ++i)
                worker.Behind([&done] { ++done; });
        }
        if (done.load() != kWorks)
            ++roundsShort;
    }
    EXPECT_EQ(roundsShort, 0) << "of " << kRounds << " rounds";
}

// Every piece handed reaches the work whole and in order, though the writer refills the ring's
// few buffers while the work is slow to read them; End lets the work take those handed and go,
// and Start empties the ring for the next run.
TEST(PieceRing, HandsEveryPieceInOrderThroughItsFewBuffers)
{
    TBehindWorker worker;
    TPieceRing ring;
    const int pieces = 3 * TPieceRing::kBuffers + 1;
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        ring.Start();
        std::vector<QByteArray> taken;
        worker.Behind([&ring, &taken] {
            ring.Take([&taken](const char *data, qint64 length) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                taken.emplace_back(data, length);
            });
        });
        std::vector<QByteArray> handed;
        for (int i = 0; i < pieces; ++i) {
            char *buffer = ring.Next();
            const qint64 length = 1000 + i;
            std::memset(buffer, 'a' + i + run, size_t(length));
            handed.emplace_back(buffer, length);
            ring.Hand(length);
        }
        ring.End();
        ring.End();
        worker.Settle();
        EXPECT_EQ(taken, handed);
    }
}

} // namespace
