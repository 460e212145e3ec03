// Fuzz target for the number rule: ParseNumber, ReadNumber and UnitMultiplier.
//
// Input: one mode byte (text decoding and the fallback value), then the number text.
//
// Invariants checked on every input:
// - ParseNumber equals ReferenceParse below, an explicit state machine that accumulates in
//   128-bit integers and decides the range only at the end;
// - ReadNumber(text) is ParseNumber(text) or 0, and ReadNumber(text, f) is it or f;
// - UnitMultiplier gives 1, 1024, 1048576, 1073741824 for 0..3 and 1 for any other index.

#include "engine/number_rule.h"
#include "fuzz/fuzz_support.h"

#include <QString>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>

namespace {

using u128 = unsigned __int128;

// Far above 2^32; accumulation stops growing here so long digit runs cannot overflow.
constexpr u128 kSaturation = u128{1} << 100;

enum class TState
{
    Blanks,   // leading blanks, nothing else seen yet
    Sign,     // a sign was read
    Zero,     // one or more digits, the first a '0' that may start "0x"
    Decimal,  // decimal digits
    HexFirst, // a hexadecimal prefix, no digit yet
    Hex,      // hexadecimal digits
    Rejected
};

int HexValue(char16_t c)
{
    if (c >= u'0' && c <= u'9') {
        return c - u'0';
    }
    if (c >= u'a' && c <= u'f') {
        return c - u'a' + 10;
    }
    if (c >= u'A' && c <= u'F') {
        return c - u'A' + 10;
    }
    return -1;
}

bool IsDecimal(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

u128 Accumulate(u128 value, unsigned base, int digit)
{
    if (value >= kSaturation) {
        return value;
    }
    return value * base + static_cast<unsigned>(digit);
}

std::optional<qint32> ReferenceParse(const QString &text)
{
    TState state = TState::Blanks;
    bool negative = false;
    u128 value = 0;
    for (qsizetype i = 0; i < text.size() && state != TState::Rejected; ++i) {
        const char16_t c = text.at(i).unicode();
        switch (state) {
        case TState::Blanks:
        case TState::Sign:
            if (state == TState::Blanks && c == u' ') {
                break;
            }
            if (state == TState::Blanks && (c == u'+' || c == u'-')) {
                negative = c == u'-';
                state = TState::Sign;
            } else if (c == u'$' || c == u'x' || c == u'X') {
                state = TState::HexFirst;
            } else if (c == u'0') {
                state = TState::Zero;
            } else if (IsDecimal(c)) {
                value = Accumulate(value, 10, c - u'0');
                state = TState::Decimal;
            } else {
                state = TState::Rejected;
            }
            break;
        case TState::Zero:
            // The state lasts one character: "0x" is a prefix only right after a first '0'.
            if (c == u'x' || c == u'X') {
                state = TState::HexFirst;
            } else if (IsDecimal(c)) {
                value = Accumulate(value, 10, c - u'0');
                state = TState::Decimal;
            } else {
                state = TState::Rejected;
            }
            break;
        case TState::Decimal:
            if (IsDecimal(c)) {
                value = Accumulate(value, 10, c - u'0');
            } else {
                state = TState::Rejected;
            }
            break;
        case TState::HexFirst:
        case TState::Hex:
            if (HexValue(c) >= 0) {
                value = Accumulate(value, 16, HexValue(c));
                state = TState::Hex;
            } else {
                state = TState::Rejected;
            }
            break;
        case TState::Rejected:
            break;
        }
    }
    if (state == TState::Zero || state == TState::Decimal) {
        const u128 limit = negative ? u128{2147483648u} : u128{2147483647u};
        if (value > limit) {
            return std::nullopt;
        }
        const auto magnitude = static_cast<std::int64_t>(value);
        return static_cast<qint32>(negative ? -magnitude : magnitude);
    }
    if (state == TState::Hex) {
        if (value > u128{0xFFFFFFFFu}) {
            return std::nullopt;
        }
        auto pattern = static_cast<std::uint32_t>(value);
        if (negative) {
            pattern = 0u - pattern;
        }
        return static_cast<qint32>(pattern);
    }
    return std::nullopt;
}

std::string Show(const std::optional<qint32> &v)
{
    return v ? std::to_string(*v) : std::string("not a number");
}

// Known readings, checked against the reference once per start.
void CheckReferenceExamples()
{
    const std::pair<const char *, std::optional<qint32>> examples[] = {
        {"0x10", 16},
        {" 5", 5},
        {"5 ", std::nullopt},
        {"abc", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"-", std::nullopt},
        {"$", std::nullopt},
        {"0x", std::nullopt},
        {"\t5", std::nullopt},
        {"- 5", std::nullopt},
        {"+7", 7},
        {"-0", 0},
        {"007", 7},
        {"2147483647", 2147483647},
        {"2147483648", std::nullopt},
        {"-2147483648", std::numeric_limits<qint32>::min()},
        {"-2147483649", std::nullopt},
        {"$FFFFFFFF", -1},
        {"0XffffFFFF", -1},
        {"x7fffffff", 2147483647},
        {"$80000000", std::numeric_limits<qint32>::min()},
        {"$100000000", std::nullopt},
        {"$000000000000000001", 1},
        {"-$10", -16},
        {"00x1", std::nullopt},
        {"0x0x1", std::nullopt},
        {"$-1", std::nullopt},
        {"1e3", std::nullopt},
    };
    for (const auto &[text, value] : examples) {
        if (ReferenceParse(QString::fromLatin1(text)) != value) {
            fuzz::Fail("reference example", text);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    CheckReferenceExamples();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1) {
        return 0;
    }
    const std::uint8_t mode = data[0];
    const QString text = fuzz::DecodeText(data + 1, size - 1, fuzz::EncodingFromByte(mode));
    const auto input = [&] { return "text " + fuzz::Escaped(text); };

    const std::optional<qint32> expected = ReferenceParse(text);
    const std::optional<qint32> actual = ParseNumber(text);
    if (expected != actual) {
        fuzz::Fail("ParseNumber equals the reference",
                   input() + "\nexpected: " + Show(expected) + "\nactual:   " + Show(actual));
    }

    const auto fallback = static_cast<qint32>(std::uint32_t{mode} * 16777259u);
    const qint32 readDefault = ReadNumber(text);
    const qint32 readFallback = ReadNumber(text, fallback);
    if (readDefault != expected.value_or(0) || readFallback != expected.value_or(fallback)) {
        fuzz::Fail("ReadNumber is ParseNumber or the fallback",
                   input() + "\nfallback " + std::to_string(fallback) + ": got " +
                       std::to_string(readDefault) + " and " + std::to_string(readFallback) +
                       ", expected " + Show(expected));
    }

    const int unitIndex = static_cast<std::int8_t>(mode);
    const qint32 multipliers[] = {1, 1024, 1048576, 1073741824};
    const qint32 expectedMultiplier = unitIndex >= 0 && unitIndex <= 3 ? multipliers[unitIndex] : 1;
    if (UnitMultiplier(unitIndex) != expectedMultiplier) {
        fuzz::Fail("UnitMultiplier table", "index " + std::to_string(unitIndex));
    }
    return 0;
}
