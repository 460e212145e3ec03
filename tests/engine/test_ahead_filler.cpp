#include "engine/ahead_filler.h"
#include "engine/block_content.h"

#include <QByteArray>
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

} // namespace
