/*
 * Checks the random source: the ranges it draws from, repeatable sequences, copies and the shared
 * object. The tests on ranges and sequences use fixed seeds, so a given generator gives the same
 * outcome on each run. Only the tests of default-constructed and shared sources depend on the
 * running process. The last one draws from four threads at once and tallies bad results for a
 * check after they have ended.
 */
#include "engine/names.h"
#include "engine/random_source.h"

#include <gtest/gtest.h>
#include <set>
#include <thread>
#include <vector>

namespace {

// iA and iB are passed as they stand, in either order, while iLow and iHigh are both inclusive.
// Between(5, 2) draws 2, 3 or 4, so iHigh is 4; equal bounds give that one value.
struct TBetweenCase
{
    qint32 iA;
    qint32 iB;
    qint32 iLow;  // smallest value drawn
    qint32 iHigh; // largest value drawn
};

class BetweenTest : public ::testing::TestWithParam<TBetweenCase>
{
};

TEST_P(BetweenTest, DrawsFromSmallerUpToButNotIncludingLarger)
{
    const TBetweenCase &c = GetParam();
    TRandomSource source(12345);
    std::set<qint32> seen;
    // Computed in 64 bits because kMin to kMax - 1 holds 4294967295 values, more than a qint32 can
    // count.
    const qint64 span = qint64(c.iHigh) - qint64(c.iLow) + 1;
    // The widest small range in the table has 9 values, so 4000 draws give each about 440 chances.
    // Wide ranges cannot be covered, so there more than 1000 different values must turn up in 2000
    // draws.
    const int draws = span <= 16 ? 4000 : 2000;
    for (int n = 0; n < draws; ++n) {
        const qint32 value = source.Between(c.iA, c.iB);
        ASSERT_GE(value, c.iLow);
        ASSERT_LE(value, c.iHigh);
        seen.insert(value);
    }
    if (span <= 16) // small ranges: every value is reached
        EXPECT_EQ(qint64(seen.size()), span);
    else
        EXPECT_GT(seen.size(), 1000u);
}

constexpr qint32 kMin = -2147483647 - 1;
constexpr qint32 kMax = 2147483647;

INSTANTIATE_TEST_SUITE_P(Table, BetweenTest,
                         ::testing::Values(TBetweenCase{5, 2, 2, 4}, TBetweenCase{2, 5, 2, 4},
                                           TBetweenCase{7, 7, 7, 7}, TBetweenCase{0, 0, 0, 0},
                                           TBetweenCase{0, 1, 0, 0}, TBetweenCase{-3, 3, -3, 2},
                                           TBetweenCase{3, -3, -3, 2},
                                           TBetweenCase{-10, -1, -10, -2},
                                           TBetweenCase{kMax, kMax, kMax, kMax},
                                           TBetweenCase{kMin, kMin, kMin, kMin},
                                           TBetweenCase{kMax, kMax - 3, kMax - 3, kMax - 1},
                                           TBetweenCase{kMin, kMin + 2, kMin, kMin + 1},
                                           TBetweenCase{kMin, kMax, kMin, kMax - 1},
                                           TBetweenCase{kMax, kMin, kMin, kMax - 1}));

// The bounds lie 4294967295 apart, which overflows a signed 32-bit difference; a width gone wrong
// that way could leave the draws on one side of zero.
TEST(RandomSourceTest, BetweenOverWholeRangeReachesBothSigns)
{
    TRandomSource source(99);
    bool negative = false;
    bool positive = false;
    for (int n = 0; n < 200; ++n) {
        const qint32 value = source.Between(kMin, kMax);
        negative = negative || value < 0;
        positive = positive || value > 0;
    }
    EXPECT_TRUE(negative);
    EXPECT_TRUE(positive);
}

TEST(RandomSourceTest, BelowStaysInRangeAndReachesEveryValue)
{
    TRandomSource source(7);
    for (const qint32 bound : {1, 2, 3, 52, 100}) {
        std::vector<int> hits(std::size_t(bound), 0);
        // About 200 hits are expected for each value, so one without a hit points to a value that
        // cannot be reached.
        for (int n = 0; n < 200 * bound; ++n) {
            const qint32 value = source.Below(bound);
            // These stop the test before the value is used as an index into hits.
            ASSERT_GE(value, 0);
            ASSERT_LT(value, bound);
            ++hits[std::size_t(value)];
        }
        for (qint32 v = 0; v < bound; ++v)
            EXPECT_GT(hits[std::size_t(v)], 0) << bound << " " << v;
    }
    // A bound that leaves no value to draw gives 0.
    EXPECT_EQ(source.Below(0), 0);
    EXPECT_EQ(source.Below(-5), 0);
}

TEST(RandomSourceTest, SameSeedSameSequenceOtherSeedOtherSequence)
{
    TRandomSource first(42);
    TRandomSource second(42);
    TRandomSource third(43);
    std::vector<quint64> a, b, c;
    for (int n = 0; n < 8; ++n) {
        a.push_back(first.Next64());
        b.push_back(second.Next64());
        c.push_back(third.Next64());
    }
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    // The source has drawn eight numbers by now; seeding again must discard that state and start
    // over at the first.
    first.Seed(42);
    EXPECT_EQ(first.Next64(), a.front());
}

// A copy draws what the source would draw next, and drawing from one leaves the other as it was.
TEST(RandomSourceTest, CopyDrawsWhatTheSourceDrawsNext)
{
    TRandomSource source(5);
    // Moves the source off its starting point, so that a copy which merely took over the seed
    // would be noticed.
    source.Next64();
    source.Between64(3, 1000);
    TRandomSource copy(source);
    std::vector<quint64> fromCopy;
    // The copy draws all eight first. If the two shared their state, the source would go on with
    // the ninth number and the lists would differ.
    for (int n = 0; n < 8; ++n)
        fromCopy.push_back(copy.Next64());
    std::vector<quint64> fromSource;
    for (int n = 0; n < 8; ++n)
        fromSource.push_back(source.Next64());
    EXPECT_EQ(fromCopy, fromSource);
}

TEST(RandomSourceTest, ClockSeededSourcesDiffer)
{
    TRandomSource first;
    // Sets the two construction times apart, so that seeds taken from a clock do not come out
    // equal.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    TRandomSource second;
    EXPECT_NE(first.Next64(), second.Next64());
}

TEST(RandomSourceTest, SharedSourceIsOneObjectAndUsableFromThreads)
{
    TRandomSource &shared = TRandomSource::Shared();
    EXPECT_EQ(&shared, &TRandomSource::Shared());

    std::vector<std::thread> threads;
    // One slot per thread, written by that thread alone, so the tally needs no lock. It is read
    // only after the joins below.
    std::vector<int> bad(4, 0);
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop goes on changing it while the threads run.
        threads.emplace_back([&bad, t] {
            for (int n = 0; n < 5000; ++n) {
                const qint32 value = TRandomSource::Shared().Between(10, 20);
                if (value < 10 || value >= 20)
                    ++bad[std::size_t(t)];
                const QString letters = RandomLetters(3);
                if (letters.size() != 3)
                    ++bad[std::size_t(t)];
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(bad, std::vector<int>(4, 0));
}

} // namespace
