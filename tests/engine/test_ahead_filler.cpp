#include "engine/ahead_filler.h"
#include "engine/block_content.h"

#include <QByteArray>
#include <chrono>
#include <cstring>
#include <future>
#include <gtest/gtest.h>
#include <vector>

namespace {

const TAheadFiller::TFill kFill = [](qint64 offset, char *data, qint64 length) {
    FillBlockContent({.iSeed = 4}, 2, offset, data, length);
};

QByteArray Expected(qint64 offset, qint64 length)
{
    QByteArray bytes(length, Qt::Uninitialized);
    kFill(offset, bytes.data(), length);
    return bytes;
}

constexpr qint64 kPiece = TAheadFiller::kAheadPieceLength;

// Pieces taken in order, each announcing the next, give the content's bytes; so do pieces whose
// announcement was wrong (another length, or a jump), which are then made on the spot.
TEST(AheadFiller, GivesTheContentWhateverWasAnnounced)
{
    struct TStep
    {
        qint64 iOffset;
        qint64 iLength;
        qint64 iNext;
    };
    const std::vector<TStep> steps = {
        {0, kPiece, kPiece},
        {kPiece, kPiece, 5000},
        {2 * kPiece, 5000, 0},
        {100, 7, 3},
        {107, 4, 0}, // announced 3, took 4
        {3 * kPiece, kPiece, kPiece},
        {0, 1, 0}, // jumped back
    };
    TAheadFiller filler;
    for (const TStep &step : steps) {
        const char *data = filler.Take(kFill, step.iOffset, step.iLength, step.iNext);
        EXPECT_EQ(QByteArray(data, step.iLength), Expected(step.iOffset, step.iLength))
            << step.iOffset << "+" << step.iLength;
    }
}

// A filler dropped while a piece is being made ahead waits for it and goes cleanly.
TEST(AheadFiller, EndsWhileAPieceIsMadeAhead)
{
    for (int round = 0; round < 20; ++round) {
        TAheadFiller filler;
        const char *data = filler.Take(kFill, 0, 4096, kPiece);
        EXPECT_EQ(QByteArray(data, 4096), Expected(0, 4096));
    }
}

// Work behind runs in the order given, one at a time, while the caller fills the other buffer;
// a piece made ahead is never handed out as a free buffer while it is being made.
TEST(AheadFiller, WorkBehindRunsInOrderOnTheBufferItWasGiven)
{
    TAheadFiller filler;
    std::vector<QByteArray> seen;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    char *first = filler.FreeBuffer();
    std::memset(first, 'a', 8);
    filler.Behind([&seen, first, released] {
        released.wait();
        seen.emplace_back(first, 8);
    });
    // The first work holds its buffer: the next one is the other, handed out at once.
    char *second = filler.FreeBuffer();
    ASSERT_NE(second, first);
    std::memset(second, 'b', 8);
    release.set_value();
    filler.Behind([&seen, second] { seen.emplace_back(second, 8); });
    filler.Settle();
    EXPECT_EQ(seen, (std::vector<QByteArray>{QByteArray(8, 'a'), QByteArray(8, 'b')}));

    // A piece made ahead goes into the buffer not handed out last: asking for that one waits
    // until the piece is made.
    std::promise<void> madeMayEnd;
    std::shared_future<void> mayEnd = madeMayEnd.get_future().share();
    const TAheadFiller::TFill slowAhead = [mayEnd](qint64 offset, char *data, qint64 length) {
        if (offset > 0)
            mayEnd.wait();
        kFill(offset, data, length);
    };
    (void)filler.Take(slowAhead, 0, 4096, 4096);
    std::future<char *> asked =
        std::async(std::launch::async, [&filler] { return filler.FreeBuffer(); });
    EXPECT_EQ(asked.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    madeMayEnd.set_value();
    char *free = asked.get();
    EXPECT_EQ(QByteArray(free, 4096), Expected(4096, 4096));
}

} // namespace
