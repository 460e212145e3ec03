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

// Work behind runs in the order given, one at a time, on the buffer it was given, while the
// caller fills the other buffer.
TEST(BehindWorker, WorkRunsInOrderOnTheBufferItWasGiven)
{
    TBehindWorker worker;
    std::vector<QByteArray> seen;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    char *first = worker.FreeBuffer();
    std::memset(first, 'a', TBehindWorker::kPieceLength);
    worker.Behind([&seen, first, released] {
        released.wait();
        seen.emplace_back(first, TBehindWorker::kPieceLength);
    });
    // The first work holds its buffer: the next one is the other, handed out at once.
    char *second = worker.FreeBuffer();
    ASSERT_NE(second, first);
    std::memset(second, 'b', TBehindWorker::kPieceLength);
    release.set_value();
    worker.Behind([&seen, second] { seen.emplace_back(second, TBehindWorker::kPieceLength); });
    // The third buffer is the first again, once its work is done: Behind waited for it.
    char *third = worker.FreeBuffer();
    EXPECT_EQ(third, first);
    std::memset(third, 'c', 8);
    worker.Settle();
    EXPECT_EQ(seen, (std::vector<QByteArray>{QByteArray(TBehindWorker::kPieceLength, 'a'),
                                             QByteArray(TBehindWorker::kPieceLength, 'b')}));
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
