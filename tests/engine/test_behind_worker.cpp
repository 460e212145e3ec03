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

// Settle waits for the work given last; a worker dropped while work runs waits for it and goes
// cleanly.
TEST(BehindWorker, SettleAndTheEndWaitForTheWork)
{
    std::atomic<int> done{0};
    {
        TBehindWorker worker;
        worker.Behind([&done] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ++done;
        });
        worker.Settle();
        EXPECT_EQ(done.load(), 1);
        for (int round = 0; round < 20; ++round)
            worker.Behind([&done] { ++done; });
    }
    EXPECT_GE(done.load(), 20);
}

} // namespace
