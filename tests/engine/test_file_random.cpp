#include "engine/file_random.h"

#include <array>
#include <gtest/gtest.h>
#include <limits>
#include <set>
#include <vector>

namespace {

// The published first outputs of splitmix64 from state 1234567.
TEST(FileRandom, SplitMix64GivesTheReferenceOutputs)
{
    quint64 state = 1234567;
    const std::vector<quint64> expected = {6457827717110365317ULL, 3203168211198807973ULL,
                                           9817491932198370423ULL, 4593380528125082431ULL,
                                           16408922859458223821ULL};
    for (const quint64 value : expected)
        EXPECT_EQ(SplitMix64(state), value);
}

// The reference outputs of xoshiro256** from the state {1, 2, 3, 4}.
TEST(FileRandom, Xoshiro256GivesTheReferenceOutputs)
{
    TXoshiro256 random(std::array<quint64, 4>{1, 2, 3, 4});
    const std::vector<quint64> expected = {11520ULL,
                                           0ULL,
                                           1509978240ULL,
                                           1215971899390074240ULL,
                                           1216172134540287360ULL,
                                           607988272756665600ULL,
                                           16172922978634559625ULL,
                                           8476171486693032832ULL,
                                           10595114339597558777ULL,
                                           2904607092377533576ULL};
    for (const quint64 value : expected)
        EXPECT_EQ(random.Next(), value);
}

// Bytes are the draws in little-endian order, whatever the length asked for.
TEST(FileRandom, FillIsTheDrawsInLittleEndianOrder)
{
    TXoshiro256 draws(99);
    std::vector<unsigned char> expected;
    for (int i = 0; i < 3; ++i) {
        const quint64 x = draws.Next();
        for (int b = 0; b < 8; ++b)
            expected.push_back((unsigned char)(x >> (8 * b)));
    }
    for (const qint64 length : {0, 1, 7, 8, 13, 24}) {
        TXoshiro256 random(99);
        std::vector<char> bytes(size_t(length) + 1, char(0x5A));
        random.Fill(bytes.data(), length);
        for (qint64 i = 0; i < length; ++i)
            EXPECT_EQ((unsigned char)bytes[size_t(i)], expected[size_t(i)]) << length << " " << i;
        EXPECT_EQ(bytes[size_t(length)], char(0x5A)) << "wrote past " << length;
    }
}

struct TBetweenCase
{
    const char *sName;
    qint64 iA;
    qint64 iB;
};

class FileRandomBetween : public ::testing::TestWithParam<TBetweenCase>
{
};

// Every draw lies in [min, max), equal bounds give the bound, and a small span is covered
// evenly (within 10 % of the mean over 60,000 draws of a fixed seed).
TEST_P(FileRandomBetween, StaysInTheHalfOpenRange)
{
    const TBetweenCase &c = GetParam();
    const qint64 low = std::min(c.iA, c.iB);
    const qint64 high = std::max(c.iA, c.iB);
    TXoshiro256 random(7);
    std::vector<int> counts(6, 0);
    for (int i = 0; i < 60000; ++i) {
        const qint64 value = random.Between(c.iA, c.iB);
        if (low == high) {
            ASSERT_EQ(value, low);
            continue;
        }
        ASSERT_GE(value, low);
        ASSERT_LT(value, high);
        if (quint64(high) - quint64(low) <= counts.size())
            ++counts[size_t(value - low)];
    }
    const quint64 span = quint64(high) - quint64(low);
    if (span >= 2 && span <= counts.size()) {
        const int mean = 60000 / int(span);
        for (quint64 i = 0; i < span; ++i)
            EXPECT_NEAR(counts[size_t(i)], mean, mean / 10) << "value " << low + qint64(i);
    }
}

constexpr qint64 kMin = std::numeric_limits<qint64>::min();
constexpr qint64 kMax = std::numeric_limits<qint64>::max();

INSTANTIATE_TEST_SUITE_P(
    Table, FileRandomBetween,
    ::testing::Values(TBetweenCase{"EqualBounds", 5, 5}, TBetweenCase{"SpanOfThree", 10, 13},
                      TBetweenCase{"ReversedBounds", 13, 10},
                      TBetweenCase{"NegativeToPositive", -3, 3},
                      TBetweenCase{"WholeRange", kMin, kMax},
                      // 2^63 + 1: almost half of all draws are rejected, none may be biased.
                      TBetweenCase{"JustOverHalfTheRange", -1, kMax}),
    [](const ::testing::TestParamInfo<TBetweenCase> &row) { return std::string(row.param.sName); });

// Streams differ for every file and purpose, and the derivation stays as it is: seeds written
// in old manifests must still make the same files.
// Several streams made at once are each the stream made alone, for any count and any length,
// a cut last draw included.
TEST(FileRandom, StreamsMadeAtOnceAreEachStreamAlone)
{
    const quint64 seeds[kMostStreamsAtOnce] = {1, 99, 0, 0xFFFFFFFFFFFFFFFFULL, 7, 8, 9, 42};
    for (int count = 1; count <= kMostStreamsAtOnce; ++count) {
        for (const qint64 length : {qint64(0), qint64(5), qint64(8), qint64(4096), qint64(4099)}) {
            std::vector<std::vector<char>> made(static_cast<size_t>(count),
                                                std::vector<char>(static_cast<size_t>(length)));
            std::vector<char *> data;
            for (std::vector<char> &stream : made)
                data.push_back(stream.data());
            FillStreams(seeds, data.data(), count, length);
            for (int i = 0; i < count; ++i) {
                std::vector<char> alone(static_cast<size_t>(length));
                TXoshiro256(seeds[i]).Fill(alone.data(), length);
                EXPECT_EQ(made[size_t(i)], alone) << count << " " << length << " " << i;
            }
        }
    }
}

TEST(FileRandom, FileStreamSeedsAreDistinctAndStable)
{
    std::set<quint64> seen;
    for (quint64 file = 0; file < 1000; ++file)
        for (const TFileStream stream :
             {TFileStream::Size, TFileStream::Name, TFileStream::Content})
            EXPECT_TRUE(seen.insert(FileStreamSeed(42, file, stream)).second) << file;
    EXPECT_NE(FileStreamSeed(42, 0, TFileStream::Size), FileStreamSeed(43, 0, TFileStream::Size));
    // Pinned when the derivation was made; a change here breaks every earlier run's seed.
    EXPECT_EQ(FileStreamSeed(42, 7, TFileStream::Content), 17680642119211242809ULL);
    EXPECT_EQ(FileStreamSeed(0, 0, TFileStream::Size), 3400964856525257824ULL);
}

} // namespace
