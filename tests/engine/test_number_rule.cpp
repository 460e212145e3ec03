/*
 * Pins down how text becomes a signed 32-bit number and how a unit index becomes a byte factor.
 * Each table row pairs a text with the number expected, or with no value where the text must be
 * refused. One parameterized test sends every row through ParseNumber and both forms of
 * ReadNumber, so the strict and the fallback readings cannot drift apart. UnitMultiplier has its
 * own small table, independent of the first.
 */
#include "engine/number_rule.h"

#include <gtest/gtest.h>
#include <optional>

namespace {

struct TNumberCase
{
    const char16_t *sText;
    // No value means the text is refused, which differs from 0: "0" expects 0, while "" expects
    // nothing.
    std::optional<qint32> iExpected;
};

class NumberRuleTest : public ::testing::TestWithParam<TNumberCase>
{
};

TEST_P(NumberRuleTest, ReadsTextAsSigned32BitNumber)
{
    const TNumberCase &c = GetParam();
    // Without a length, fromUtf16 reads up to the terminating zero, so a row cannot hold a text
    // with a zero character inside.
    const QString text = QString::fromUtf16(c.sText);
    EXPECT_EQ(ParseNumber(text), c.iExpected) << text.toStdString();
    // With no fallback given, refused text reads as 0, so "abc" and "0" look alike here.
    EXPECT_EQ(ReadNumber(text), c.iExpected.value_or(0)) << text.toStdString();
    // No row expects 77, so a result of 77 can only be the fallback; keep it so when adding rows.
    EXPECT_EQ(ReadNumber(text, 77), c.iExpected.value_or(77)) << text.toStdString();
}

// 2147483648 does not fit a 32-bit int, so the minimum is built from a literal that does.
constexpr qint32 kMin = -2147483647 - 1;

// The same magnitude can pass in one base and fail in the other: "2147483648" is out of range, yet
// "$80000000" gives kMin. For "-$FFFFFFFF" the pattern reads as -1 and its negation is 1; negating
// "$80000000" wraps back to kMin. Range goes by value, not digit count, so leading zeros are
// harmless.
INSTANTIATE_TEST_SUITE_P(
    Table, NumberRuleTest,
    ::testing::Values(
        // plain decimal
        TNumberCase{u"0", 0}, TNumberCase{u"5", 5}, TNumberCase{u"123", 123},
        TNumberCase{u"007", 7}, TNumberCase{u"+5", 5}, TNumberCase{u"-5", -5},
        TNumberCase{u"-0", 0},
        // blanks: code 32 in front only
        TNumberCase{u" 5", 5}, TNumberCase{u"   -12", -12}, TNumberCase{u"5 ", std::nullopt},
        TNumberCase{u" 5 ", std::nullopt}, TNumberCase{u"\t5", std::nullopt},
        TNumberCase{u"- 5", std::nullopt}, TNumberCase{u"5\n", std::nullopt},
        // not numbers
        TNumberCase{u"", std::nullopt}, TNumberCase{u" ", std::nullopt},
        TNumberCase{u"+", std::nullopt}, TNumberCase{u"-", std::nullopt},
        TNumberCase{u"abc", std::nullopt}, TNumberCase{u"12a", std::nullopt},
        TNumberCase{u"1.5", std::nullopt}, TNumberCase{u"1,000", std::nullopt},
        TNumberCase{u"+-5", std::nullopt}, TNumberCase{u"--5", std::nullopt},
        TNumberCase{u"\u0665", std::nullopt}, // a non-ASCII digit
        TNumberCase{u"\uFF15", std::nullopt}, // a full-width digit
        // decimal range
        TNumberCase{u"2147483647", 2147483647}, TNumberCase{u"2147483648", std::nullopt},
        TNumberCase{u"-2147483648", kMin}, TNumberCase{u"-2147483649", std::nullopt},
        TNumberCase{u"99999999999999999999", std::nullopt},
        TNumberCase{u"0000000000002147483647", 2147483647},
        // hexadecimal prefixes and digits
        TNumberCase{u"0x10", 16}, TNumberCase{u"0X10", 16}, TNumberCase{u"x10", 16},
        TNumberCase{u"X10", 16}, TNumberCase{u"$10", 16}, TNumberCase{u"$aBcD", 0xABCD},
        TNumberCase{u" $ff", 255}, TNumberCase{u"+$ff", 255}, TNumberCase{u"0x0", 0},
        TNumberCase{u"$0000000001", 1},
        // hexadecimal uses all 32 bits as two's complement; a sign negates that pattern
        TNumberCase{u"$FFFFFFFF", -1}, TNumberCase{u"$7FFFFFFF", 2147483647},
        TNumberCase{u"$80000000", kMin}, TNumberCase{u"-$1", -1}, TNumberCase{u"-0x10", -16},
        TNumberCase{u"-$FFFFFFFF", 1}, TNumberCase{u"-$80000000", kMin},
        TNumberCase{u"$100000000", std::nullopt}, TNumberCase{u"0x1FFFFFFFF", std::nullopt},
        // hexadecimal that is not a number
        TNumberCase{u"$", std::nullopt}, TNumberCase{u"0x", std::nullopt},
        TNumberCase{u"x", std::nullopt}, TNumberCase{u"-$", std::nullopt},
        TNumberCase{u"$fg", std::nullopt}, TNumberCase{u"0x 1", std::nullopt},
        TNumberCase{u"$ 1", std::nullopt}, TNumberCase{u"00x10", std::nullopt},
        TNumberCase{u"0x$10", std::nullopt}, TNumberCase{u"$1 ", std::nullopt},
        TNumberCase{u"h10", std::nullopt}, TNumberCase{u"10h", std::nullopt},
        // a zero that does not start "0x" is decimal; a sign then a prefix without digits
        TNumberCase{u"0a", std::nullopt}, TNumberCase{u"0X", std::nullopt},
        TNumberCase{u"+0x", std::nullopt}, TNumberCase{u"-x", std::nullopt}));

// Indexes 0 to 3 give 1024 to that power; 1024 to the 4th would overflow qint32. Every other index
// tried, negative ones included, gives the neutral factor 1.
TEST(UnitMultiplierTest, GivesBytesPerUnitAndOneOtherwise)
{
    const struct
    {
        int iIndex;
        qint32 iMulti;
    } cases[] = {{0, 1},  {1, 1024}, {2, 1048576}, {3, 1073741824},
                 {-1, 1}, {4, 1},    {100, 1},     {-2147483647 - 1, 1}};
    for (const auto &c : cases)
        EXPECT_EQ(UnitMultiplier(c.iIndex), c.iMulti) << c.iIndex;
}

} // namespace
