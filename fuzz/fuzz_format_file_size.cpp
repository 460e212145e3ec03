// Fuzz target for the size text: FormatFileSize and UserDecimalSymbol.
//
// Input: one mode byte. Bit 0 clear: 8 bytes of size (little-endian) and 2 bytes of decimal
// symbol (UTF-16 code unit) follow. Bit 0 set: a decimal size text follows (an optional '-',
// digits; saturated at the 64-bit limits), optionally ':' and one Latin-1 decimal symbol
// byte, "." otherwise. Bits 1..3 of the mode pick the default locale for the one-argument form.
//
// Reference model, exact:
// - the unit k is the largest k with size >= 2^(10k - 10/1024), that is
//   size^1024 >= 2^(10240k - 10). The smallest such size for each k is found once at start-up
//   with a small big-integer class (size^1024 by ten squarings, compared through its bit
//   length), so every later input is classified by plain integer comparisons;
// - the value is size / 2^(10k) with two decimals, an exact half rounded up (sizes are
//   positive), computed on the exact rational with 128-bit integers;
// - sizes of 0 and below give "0Byte".
//
// Invariants checked on every input:
// - FormatFileSize(size, symbol) equals the reference with that symbol;
// - FormatFileSize(size) equals FormatFileSize(size, UserDecimalSymbol());
// - UserDecimalSymbol() is the default locale's decimal point when that is one character.

#include "engine/size_text.h"
#include "fuzz/fuzz_support.h"

#include <QLocale>
#include <QString>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

using u128 = unsigned __int128;

// A non-negative big integer, 64-bit limbs, least significant first. Only what the unit test
// needs: products and the bit length.
class TBigInt
{
public:
    explicit TBigInt(std::uint64_t v)
    {
        if (v != 0) {
            limbs_.push_back(v);
        }
    }

    TBigInt Times(const TBigInt &other) const
    {
        TBigInt result(0);
        if (limbs_.empty() || other.limbs_.empty()) {
            return result;
        }
        result.limbs_.assign(limbs_.size() + other.limbs_.size(), 0);
        for (std::size_t i = 0; i < limbs_.size(); ++i) {
            std::uint64_t carry = 0;
            for (std::size_t j = 0; j < other.limbs_.size(); ++j) {
                const u128 cur =
                    static_cast<u128>(limbs_[i]) * other.limbs_[j] + result.limbs_[i + j] + carry;
                result.limbs_[i + j] = static_cast<std::uint64_t>(cur);
                carry = static_cast<std::uint64_t>(cur >> 64);
            }
            std::size_t k = i + other.limbs_.size();
            while (carry != 0) {
                const u128 cur = static_cast<u128>(result.limbs_[k]) + carry;
                result.limbs_[k] = static_cast<std::uint64_t>(cur);
                carry = static_cast<std::uint64_t>(cur >> 64);
                ++k;
            }
        }
        while (!result.limbs_.empty() && result.limbs_.back() == 0) {
            result.limbs_.pop_back();
        }
        return result;
    }

    // Number of bits needed to write the value; a value v has v >= 2^x exactly when
    // BitLength() > x.
    std::uint64_t BitLength() const
    {
        if (limbs_.empty()) {
            return 0;
        }
        std::uint64_t top = limbs_.back();
        std::uint64_t bits = 0;
        while (top != 0) {
            ++bits;
            top >>= 1;
        }
        return (limbs_.size() - 1) * 64 + bits;
    }

private:
    std::vector<std::uint64_t> limbs_;
};

// size^1024 >= 2^(10240k - 10), that is size >= 2^(10k - 10/1024), exactly.
bool ReachesUnit(std::uint64_t size, int k)
{
    TBigInt power(size);
    for (int i = 0; i < 10; ++i) {
        power = power.Times(power);
    }
    const std::uint64_t exponent = 10240u * static_cast<std::uint64_t>(k) - 10u;
    return power.BitLength() > exponent;
}

constexpr int kLargestUnit = 6; // 2^63 - 1 stays below the seventh boundary

// kFirstSize[k]: the smallest size shown in unit k (k = 1..6); index 0 unused.
std::array<std::uint64_t, kLargestUnit + 1> gFirstSize{};

void ComputeBoundaries()
{
    for (int k = 1; k <= kLargestUnit; ++k) {
        // Start from a floating estimate and make it exact with the big-integer test: widen
        // the bracket until the low end fails and the high end passes, then bisect.
        const long double estimate = std::exp2l(10.0L * k - 10.0L / 1024.0L);
        auto guess = static_cast<std::uint64_t>(estimate);
        std::uint64_t span = 4;
        std::uint64_t low = guess > span ? guess - span : 1;
        std::uint64_t high = guess + span;
        while (ReachesUnit(low, k)) {
            span *= 2;
            low = low > span ? low - span : 1;
        }
        while (!ReachesUnit(high, k)) {
            span *= 2;
            high += span;
        }
        while (high - low > 1) { // low fails, high passes
            const std::uint64_t mid = low + (high - low) / 2;
            if (ReachesUnit(mid, k)) {
                high = mid;
            } else {
                low = mid;
            }
        }
        gFirstSize[static_cast<std::size_t>(k)] = high;
    }
    const std::uint64_t maxSize = static_cast<std::uint64_t>(std::numeric_limits<qint64>::max());
    if (gFirstSize[1] != 1018 || ReachesUnit(maxSize, kLargestUnit + 1)) {
        fuzz::Fail("size boundaries", "the first KB size must be 1018 and 2^63-1 below unit 7");
    }
}

const char *const kUnitNames[] = {"Byte", "KB", "MB", "GB", "TB", "PB", "EB", "ZB", "YB"};

QString ReferenceSize(qint64 size, QChar decimalSymbol)
{
    if (size <= 0) {
        return QStringLiteral("0Byte");
    }
    const auto n = static_cast<std::uint64_t>(size);
    int k = 0;
    while (k < kLargestUnit && n >= gFirstSize[static_cast<std::size_t>(k + 1)]) {
        ++k;
    }
    // hundredths = round(n * 100 / 2^(10k)), an exact half going up.
    const unsigned shift = 10u * static_cast<unsigned>(k);
    u128 hundredths = static_cast<u128>(n) * 100u;
    if (shift > 0) {
        hundredths = (hundredths + (u128{1} << (shift - 1))) >> shift;
    }
    const auto whole = static_cast<std::uint64_t>(hundredths / 100u);
    const auto fraction = static_cast<unsigned>(hundredths % 100u);
    QString text = QString::fromStdString(std::to_string(whole));
    text += decimalSymbol;
    text += QChar(static_cast<char16_t>(u'0' + fraction / 10));
    text += QChar(static_cast<char16_t>(u'0' + fraction % 10));
    text += QLatin1String(kUnitNames[k]);
    return text;
}

const char *const kLocales[] = {"C", "de_DE", "en_US", "fr_FR", "ar_EG", "fa_IR", "sv_SE", "hi_IN"};

void CheckSize(qint64 size, QChar symbol)
{
    fuzz::ExpectEqualText(
        "FormatFileSize equals the exact reference",
        [&] {
            return "size " + std::to_string(size) + ", symbol " + fuzz::Escaped(QString(symbol));
        },
        ReferenceSize(size, symbol), FormatFileSize(size, symbol));
}

// The sizes next to every unit boundary and every power of 1024, and the documented cases;
// checked once per start so that a short run covers them whatever the fuzzer finds.
void CheckBoundaries()
{
    std::vector<qint64> sizes = {0,
                                 -1,
                                 1,
                                 1017,
                                 1018,
                                 1023,
                                 1024,
                                 1152,
                                 1536,
                                 1664,
                                 1048576,
                                 20971520,
                                 1073741824,
                                 2147483647,
                                 -2,
                                 std::numeric_limits<qint64>::min(),
                                 std::numeric_limits<qint64>::max()};
    for (int k = 1; k <= kLargestUnit; ++k) {
        const auto first = static_cast<qint64>(gFirstSize[static_cast<std::size_t>(k)]);
        const qint64 power = qint64{1} << (10 * k);
        for (qint64 d = -2; d <= 2; ++d) {
            sizes.push_back(first + d);
            sizes.push_back(power + d);
        }
    }
    for (const qint64 size : sizes) {
        CheckSize(size, QLatin1Char('.'));
        CheckSize(size, QLatin1Char(','));
    }
    const std::pair<qint64, const char *> table[] = {
        {0, "0Byte"},           {-1, "0Byte"},          {1, "1.00Byte"},     {1017, "1017.00Byte"},
        {1018, "0.99KB"},       {1023, "1.00KB"},       {1024, "1.00KB"},    {1152, "1.13KB"},
        {1536, "1.50KB"},       {1664, "1.63KB"},       {1048576, "1.00MB"}, {20971520, "20.00MB"},
        {1073741824, "1.00GB"}, {2147483647, "2.00GB"},
    };
    for (const auto &entry : table) {
        fuzz::ExpectEqualText(
            "reference matches the documented table",
            [&] { return "size " + std::to_string(entry.first); },
            QString::fromLatin1(entry.second), ReferenceSize(entry.first, QLatin1Char('.')));
    }
}

qint64 ReadLittleEndian(const std::uint8_t *data, std::size_t size)
{
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        const std::uint64_t byte = i < size ? data[i] : 0;
        v |= byte << (8 * i);
    }
    return static_cast<qint64>(v);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    ComputeBoundaries();
    CheckBoundaries();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1) {
        return 0;
    }
    const std::uint8_t mode = data[0];
    qint64 value = 0;
    QChar symbol = QLatin1Char('.');
    if ((mode & 1) == 0) {
        value = ReadLittleEndian(data + 1, size - 1);
        if (size >= 11) {
            symbol = QChar(static_cast<char16_t>(data[9] | (data[10] << 8)));
        }
    } else {
        std::size_t i = 1;
        const bool negative = i < size && data[i] == '-';
        if (negative) {
            ++i;
        }
        u128 magnitude = 0;
        for (; i < size && data[i] >= '0' && data[i] <= '9'; ++i) {
            if (magnitude < (u128{1} << 64)) {
                magnitude = magnitude * 10 + (data[i] - '0');
            }
        }
        if (negative) {
            value = magnitude > u128{1} << 63 ? std::numeric_limits<qint64>::min()
                                              : static_cast<qint64>(0 - magnitude);
        } else {
            value = magnitude > u128{std::numeric_limits<qint64>::max()}
                        ? std::numeric_limits<qint64>::max()
                        : static_cast<qint64>(magnitude);
        }
        if (i + 1 < size && data[i] == ':') {
            symbol = QChar(static_cast<char16_t>(data[i + 1]));
        }
    }
    CheckSize(value, symbol);

    QLocale::setDefault(QLocale(QString::fromLatin1(kLocales[(mode >> 1) & 7])));
    const QString point = QLocale().decimalPoint();
    const QChar expectedSymbol = point.size() == 1 ? point.at(0) : QLatin1Char('.');
    if (UserDecimalSymbol() != expectedSymbol) {
        fuzz::Fail("UserDecimalSymbol is the locale's decimal point",
                   std::string("locale ") + kLocales[(mode >> 1) & 7] + ": got " +
                       fuzz::Escaped(QString(UserDecimalSymbol())));
    }
    fuzz::ExpectEqualText(
        "FormatFileSize(size) uses the user's decimal symbol",
        [&] { return "size " + std::to_string(value); }, FormatFileSize(value, expectedSymbol),
        FormatFileSize(value));
    return 0;
}
