#include "engine/number_rule.h"

#include <array>

namespace {

int HexDigitValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

bool IsDecimalDigit(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

// How many characters from i on introduce a hexadecimal number: "$", "x", "X" (1), "0x", "0X"
// (2); 0 for a decimal one.
qsizetype HexPrefixLength(const QString &text, qsizetype i)
{
    const QChar c = text.at(i);
    if (c == QLatin1Char('$') || c == QLatin1Char('x') || c == QLatin1Char('X'))
        return 1;
    const bool zeroX = c == QLatin1Char('0') && i + 1 < text.size() &&
                       (text.at(i + 1) == QLatin1Char('x') || text.at(i + 1) == QLatin1Char('X'));
    return zeroX ? 2 : 0;
}

// The hexadecimal digits from i to the end: up to 32 bits, read as a two's-complement pattern; a
// sign negates that pattern.
std::optional<qint32> ParseHex(const QString &text, qsizetype i, bool negative)
{
    quint64 value = 0;
    for (; i < text.size(); ++i) {
        const int digit = HexDigitValue(text.at(i));
        if (digit < 0)
            return std::nullopt;
        value = value * 16 + quint64(digit);
        if (value > 0xFFFFFFFFull)
            return std::nullopt;
    }
    quint32 pattern = quint32(value);
    if (negative)
        pattern = quint32(0u - pattern);
    return qint32(pattern);
}

// The decimal digits from i to the end: the magnitude may reach 2^31 only for a negative number.
std::optional<qint32> ParseDecimal(const QString &text, qsizetype i, bool negative)
{
    const quint64 limit = negative ? 2147483648ull : 2147483647ull;
    quint64 magnitude = 0;
    for (; i < text.size(); ++i) {
        if (!IsDecimalDigit(text.at(i)))
            return std::nullopt;
        magnitude = magnitude * 10 + quint64(text.at(i).unicode() - u'0');
        if (magnitude > limit)
            return std::nullopt;
    }
    if (negative)
        return magnitude == 2147483648ull ? qint32(-2147483647 - 1) : -qint32(magnitude);
    return qint32(magnitude);
}

} // namespace

std::optional<qint32> ParseNumber(const QString &text)
{
    const qsizetype length = text.size();
    qsizetype i = 0;

    // Only the plain blank is skipped, and only in front.
    while (i < length && text.at(i) == QLatin1Char(' '))
        ++i;

    bool negative = false;
    if (i < length && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    if (i >= length)
        return std::nullopt;

    const qsizetype prefix = HexPrefixLength(text, i);
    i += prefix;
    if (i >= length)
        return std::nullopt; // a sign or a prefix without digits
    return prefix > 0 ? ParseHex(text, i, negative) : ParseDecimal(text, i, negative);
}

qint32 ReadNumber(const QString &text, qint32 fallback)
{
    return ParseNumber(text).value_or(fallback);
}

qint32 UnitMultiplier(int unitIndex)
{
    static constexpr std::array<qint32, 4> kMultipliers = {1, 1024, 1048576, 1073741824};
    if (unitIndex < 0 || unitIndex >= int(kMultipliers.size()))
        return 1;
    return kMultipliers[std::size_t(unitIndex)];
}
