/*
 * Checks that sizes are written with two decimals, the right unit and the right decimal symbol. A
 * table covers known texts, and two further checks cover what a table cannot. The unit boundaries
 * are fractional powers of two, so they are decided exactly with a small big-integer arithmetic.
 * The rounding is compared on random sizes with a second calculation in whole numbers, which uses
 * the same exact boundary test. The locale tests come last and change the default locale within
 * guarded scopes.
 */
#include "engine/size_text.h"
#include "tests/support/locale_guard.h"

#include <QLocale>
#include <cstdint>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace {

struct TSizeCase
{
    qint64 iSize;
    const char *sText;
};

class SizeTextTest : public ::testing::TestWithParam<TSizeCase>
{
};

TEST_P(SizeTextTest, WritesSizeWithTwoDecimalsAndUnit)
{
    const TSizeCase &c = GetParam();
    // The symbol is passed explicitly so that the table does not depend on the locale of the
    // machine.
    EXPECT_EQ(FormatFileSize(c.iSize, QLatin1Char('.')), QLatin1String(c.sText)) << c.iSize;
}

constexpr qint64 kMax = 9223372036854775807LL;
constexpr qint64 kMin = -kMax - 1;

// The halves are exact: 1152 / 1024 is 1.125 and gives 1.13, while 1151 gives 1.12. The EB pair
// needs 61 binary digits, more than the 53 of a double, so converting the size to double first
// would turn the lower value into the half itself.
INSTANTIATE_TEST_SUITE_P(
    Table, SizeTextTest,
    ::testing::Values(TSizeCase{0, "0Byte"}, TSizeCase{-1, "0Byte"}, TSizeCase{kMin, "0Byte"},
                      TSizeCase{1, "1.00Byte"}, TSizeCase{1017, "1017.00Byte"},
                      TSizeCase{1018, "0.99KB"}, TSizeCase{1023, "1.00KB"},
                      TSizeCase{1024, "1.00KB"}, TSizeCase{1152, "1.13KB"},
                      TSizeCase{1536, "1.50KB"}, TSizeCase{1664, "1.63KB"},
                      TSizeCase{1048576, "1.00MB"}, TSizeCase{20971520, "20.00MB"},
                      TSizeCase{1073741824, "1.00GB"}, TSizeCase{2147483647, "2.00GB"},
                      // exact halves of a hundredth round away from zero, values beside them do not
                      TSizeCase{1151, "1.12KB"}, TSizeCase{1153, "1.13KB"},
                      TSizeCase{1408, "1.38KB"}, TSizeCase{1920, "1.88KB"},
                      TSizeCase{1407, "1.37KB"}, TSizeCase{1152LL << 40, "1.13PB"},
                      TSizeCase{(1152LL << 40) - 1, "1.12PB"}, TSizeCase{1152LL << 30, "1.13TB"},
                      TSizeCase{(1LL << 60) + (1LL << 57), "1.13EB"},
                      TSizeCase{(1LL << 60) + (1LL << 57) - 1, "1.12EB"},
                      // rounding up to the next whole number
                      TSizeCase{1047551, "1.00MB"}, TSizeCase{1041502, "1017.09KB"},
                      TSizeCase{2047, "2.00KB"}, TSizeCase{1035, "1.01KB"},
                      // every unit and the largest sizes
                      TSizeCase{1LL << 40, "1.00TB"}, TSizeCase{1LL << 50, "1.00PB"},
                      TSizeCase{1LL << 60, "1.00EB"}, TSizeCase{1LL << 62, "4.00EB"},
                      TSizeCase{1000LL << 50, "1000.00PB"}, TSizeCase{kMax, "8.00EB"},
                      TSizeCase{kMax - (1LL << 55), "7.97EB"}));

// --- exact check of the unit boundaries -------------------------------------------------------

// Unsigned integer of any size, 32-bit limbs, least significant first.
using TBig = std::vector<std::uint32_t>;

// Zero becomes an empty list. No list ends in a zero limb, and BitLength relies on that.
TBig BigFrom(std::uint64_t value)
{
    TBig big;
    while (value != 0) {
        big.push_back(std::uint32_t(value & 0xFFFFFFFFu));
        value >>= 32;
    }
    return big;
}

// Schoolbook multiplication, one row for each limb of a. The product has at most as many limbs as
// both factors together, so the room set aside suffices for the last carry as well.
TBig BigMultiply(const TBig &a, const TBig &b)
{
    TBig product(a.size() + b.size(), 0);
    for (std::size_t i = 0; i < a.size(); ++i) {
        std::uint64_t carry = 0;
        for (std::size_t j = 0; j < b.size(); ++j) {
            // Cannot overflow: with all parts at 2^32 - 1 the sum is exactly 2^64 - 1.
            const std::uint64_t t = std::uint64_t(a[i]) * b[j] + product[i + j] + carry;
            product[i + j] = std::uint32_t(t & 0xFFFFFFFFu);
            carry = t >> 32;
        }
        std::size_t k = i + b.size();
        while (carry != 0) {
            const std::uint64_t t = std::uint64_t(product[k]) + carry;
            product[k] = std::uint32_t(t & 0xFFFFFFFFu);
            carry = t >> 32;
            ++k;
        }
    }
    // Removes leading zero limbs, since BitLength counts 32 bits for each limb below the last and
    // looks for the top bit in the last one.
    while (!product.empty() && product.back() == 0)
        product.pop_back();
    return product;
}

// Number of binary digits; X >= 2^m exactly when this exceeds m.
std::uint64_t BitLength(const TBig &big)
{
    if (big.empty())
        return 0;
    // 2^80 takes three limbs with 2^16 in the last: 2 * 32 + 17 = 81 digits.
    std::uint64_t bits = std::uint64_t(big.size() - 1) * 32;
    for (std::uint32_t top = big.back(); top != 0; top >>= 1)
        ++bits;
    return bits;
}

// Whether value >= 2^(10k - 10/1024), decided exactly as value^1024 >= 2^(10240k - 10).
bool ReachesUnit(std::uint64_t value, int k)
{
    TBig power = BigFrom(value);
    // Ten squarings raise the value to the power 2^10 = 1024, which turns the fraction 10/1024 in
    // the exponent into a whole number.
    for (int n = 0; n < 10; ++n)
        power = BigMultiply(power, power);
    // For k = 1 the limit is 2^10230. 1018^1024 has 10232 binary digits and reaches it; 1017^1024
    // has 10230 and stays just below.
    return BitLength(power) > std::uint64_t(10240 * k - 10);
}

// Tests the helpers themselves first, as the boundary checks are worth no more than this
// arithmetic. The product of two full limbs exercises the carry.
TEST(SizeTextBoundaryTest, BigIntegerArithmeticIsSound)
{
    EXPECT_EQ(BitLength(BigMultiply(BigFrom(1ull << 40), BigFrom(1ull << 40))), 81u);
    EXPECT_EQ(BigMultiply(BigFrom(0xFFFFFFFFull), BigFrom(0xFFFFFFFFull)),
              BigFrom(0xFFFFFFFE00000001ull));
    // 2^1024 squared ten times gives 2^(1024*1024)... here simply 2^10 to the 1024th power.
    EXPECT_TRUE(ReachesUnit(1024, 1));
    EXPECT_TRUE(ReachesUnit(1ull << 20, 2));
}

TEST(SizeTextBoundaryTest, EachUnitStartsAtFirstIntegerNotBelowItsShiftedPower)
{
    // The first size shown in unit k, k = 1..6.
    const qint64 starts[] = {1018LL,          1041503LL,          1066498193LL,
                             1092094149432LL, 1118304409017622LL, 1145143714834044566LL};
    const char *units[] = {"Byte", "KB", "MB", "GB", "TB", "PB", "EB"};
    for (int k = 1; k <= 6; ++k) {
        const qint64 start = starts[k - 1];
        // Exactly: start - 1 < 2^(10k - 10/1024) <= start.
        EXPECT_TRUE(ReachesUnit(std::uint64_t(start), k)) << k;
        // Together with the line above this pins the start to a single integer, independently of
        // FormatFileSize.
        EXPECT_FALSE(ReachesUnit(std::uint64_t(start - 1), k)) << k;

        const QString first = FormatFileSize(start, QLatin1Char('.'));
        const QString before = FormatFileSize(start - 1, QLatin1Char('.'));
        // A unit starts slightly below its full power, so its first size shows as 0.99: 1018 /
        // 1024 is 0.994. The size before it still shows as 1017 and a fraction of the smaller
        // unit.
        EXPECT_EQ(first, QStringLiteral("0.99") + QLatin1String(units[k])) << start;
        EXPECT_TRUE(before.endsWith(QLatin1String(units[k - 1]))) << before.toStdString();
        EXPECT_TRUE(before.startsWith(QLatin1String("1017."))) << before.toStdString();
    }
    // Unit 7 would start beyond every signed 64-bit size.
    EXPECT_FALSE(ReachesUnit(std::uint64_t(kMax), 7));
}

// --- cross-check against a second, independent rounding --------------------------------------

QString ReferenceText(qint64 size)
{
    // For sizes below 2^56 the product size * 200 fits in 64 bits; rounding half up equals
    // rounding half away from zero for positive values.
    const char *units[] = {"Byte", "KB", "MB", "GB", "TB", "PB"};
    int k = 0;
    const auto reaches = [size](int unit) {
        const std::uint64_t power = std::uint64_t(1) << (10 * unit);
        // The two quick answers leave the costly power to a narrow band below the full unit. For
        // KB only 1016 to 1023 need it.
        if (std::uint64_t(size) >= power)
            return true;
        if (std::uint64_t(size) < power - power / 128) // 2^(-10/1024) > 127/128
            return false;
        return ReachesUnit(std::uint64_t(size), unit);
    };
    // Stops at PB, the last entry of units; sizes below 2^56 do not reach EB.
    while (k < 5 && reaches(k + 1))
        ++k;
    const std::uint64_t divisor = std::uint64_t(1) << (10 * k);
    // Hundredths rounded half up without fractions: for 1152 in KB, (230400 + 1024) / 2048 = 113,
    // shown as 1.13; for 1151 the division gives 112.
    const std::uint64_t hundredths = (std::uint64_t(size) * 200 + divisor) / (2 * divisor);
    // The remainder is padded to two digits, so 5 hundredths become "05". A plain %1 ignores the
    // locale, which keeps the text comparable with the "." passed to FormatFileSize.
    return QStringLiteral("%1.%2%3")
        .arg(hundredths / 100)
        .arg(hundredths % 100, 2, 10, QLatin1Char('0'))
        .arg(QLatin1String(units[k]));
}

TEST(SizeTextBoundaryTest, AgreesWithIndependentRoundingOnRandomSizes)
{
    std::mt19937_64 engine(20240607);
    for (int n = 0; n < 3000; ++n) {
        // Drawing the number of bits first spreads the sizes over all units up to PB; evenly drawn
        // sizes would nearly all be huge.
        const int bits = 1 + int(engine() % 55);
        // The shift stays within 9 to 63, so it is defined, and the size lies in 1 to 2^55. The
        // added 1 keeps out zero, which FormatFileSize writes as "0Byte" and ReferenceText as
        // "0.00Byte".
        const qint64 size = qint64(engine() >> (64 - bits)) + 1;
        ASSERT_EQ(FormatFileSize(size, QLatin1Char('.')), ReferenceText(size)) << size;
    }
}

// --- decimal symbol -----------------------------------------------------------------------------

TEST(SizeTextLocaleTest, CommaLocaleWritesCommaAndNoThousandsSeparator)
{
    const TDefaultLocaleGuard guard(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(UserDecimalSymbol(), QLatin1Char(','));
    EXPECT_EQ(FormatFileSize(1536), QStringLiteral("1,50KB"));
    EXPECT_EQ(FormatFileSize(1017), QStringLiteral("1017,00Byte"));
    // A number of four digits is where a locale-aware conversion would add a group separator.
    EXPECT_EQ(FormatFileSize(1000LL << 50), QStringLiteral("1000,00PB"));
    EXPECT_EQ(FormatFileSize(0), QStringLiteral("0Byte"));
}

TEST(SizeTextLocaleTest, LocaleChangeTakesEffectForLaterTexts)
{
    {
        const TDefaultLocaleGuard guard(QLocale(QLocale::English, QLocale::UnitedStates));
        EXPECT_EQ(FormatFileSize(1536), QStringLiteral("1.50KB"));
        EXPECT_EQ(FormatFileSize(1000LL << 20), QStringLiteral("1000.00MB"));
        {
            const TDefaultLocaleGuard inner(QLocale(QLocale::French, QLocale::France));
            EXPECT_EQ(FormatFileSize(1536), QStringLiteral("1,50KB"));
        }
        // The same size again after the inner scope has ended: the symbol must be looked up for
        // each text and not kept from an earlier one.
        EXPECT_EQ(FormatFileSize(1536), QStringLiteral("1.50KB"));
    }
}

TEST(SizeTextLocaleTest, ExplicitSymbolIsUsedAsGiven)
{
    // Only the symbol changes; the digits around it stay ASCII.
    EXPECT_EQ(FormatFileSize(1536, QChar(0x066B)),
              QString(QStringLiteral("1")) + QChar(0x066B) + QStringLiteral("50KB"));
    EXPECT_EQ(FormatFileSize(20971520, QLatin1Char(',')), QStringLiteral("20,00MB"));
}

} // namespace
