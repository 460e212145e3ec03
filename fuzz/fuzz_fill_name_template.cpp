// Fuzz target for the name routines: FillNameTemplate, OrdinalFileName and TrimText.
//
// Input: one mode byte, then the template bytes up to the first '\n', then the part bytes. The
// mode byte picks how both texts are decoded (UTF-8, UTF-16LE or Latin-1).
//
// Invariants checked on every input:
// - FillNameTemplate equals ReferenceFill below, a slow model of the directive grammar that
//   never fails (unsatisfiable directives are copied as they stand);
// - the name is never longer than the template + 4096 + the part;
// - OrdinalFileName(t, n) equals the reference fill of t with the plain decimal digits of n;
// - TrimText equals a plain model of trimming (codes 0..32 off both ends);
// - RandomLetters(n) gives n letters of the alphabet, and RandomLetter one.

#include "engine/names.h"
#include "fuzz/fuzz_support.h"

#include <QString>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr std::uint64_t kMaxWidth = 4096;

// Characters with a code of 32 or less are removed from both ends.
std::u16string ReferenceTrim(const std::u16string &text)
{
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && text[first] <= 32) {
        ++first;
    }
    while (last > first && text[last - 1] <= 32) {
        --last;
    }
    return text.substr(first, last - first);
}

bool IsAsciiDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

bool IsAsciiLetter(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// A number field of a directive: absent, "*", or decimal digits (value saturated far above
// any limit that matters, so huge digit runs compare as huge).
struct TField
{
    bool present = false;
    bool star = false;
    bool digits = false;
    std::uint64_t value = 0;
};

// Reads digits or a single "*" at pos; pos moves past what was read.
TField ReadField(const std::u16string &t, std::size_t &pos)
{
    TField field;
    if (pos < t.size() && t[pos] == u'*') {
        field.present = true;
        field.star = true;
        ++pos;
        return field;
    }
    while (pos < t.size() && IsAsciiDigit(t[pos])) {
        field.present = true;
        field.digits = true;
        const std::uint64_t digit = t[pos] - u'0';
        if (field.value < (std::uint64_t{1} << 40)) {
            field.value = field.value * 10 + digit;
        }
        ++pos;
    }
    return field;
}

struct TDirective
{
    bool complete = false; // ends in an ASCII letter
    std::size_t end = 0;   // index just past the letter
    TField index;          // only meaningful when hasIndex
    bool hasIndex = false;
    bool leftAlign = false;
    TField width;
    bool hasPrecision = false; // a "." was present
    TField precision;
    char16_t letter = 0;
};

// Parses the directive whose '%' stands at start (and is not the last character and not
// followed by another '%'). Grammar: '%' [index ':'] ['-'] [width] ['.' [precision]] letter,
// where index, width and precision are decimal digits or '*', and the index may be empty.
TDirective ParseDirective(const std::u16string &t, std::size_t start)
{
    TDirective d;
    std::size_t pos = start + 1;
    const TField first = ReadField(t, pos);
    if (pos < t.size() && t[pos] == u':') {
        d.hasIndex = true;
        d.index = first; // the colon alone names argument 0
        ++pos;
        if (pos < t.size() && t[pos] == u'-') {
            d.leftAlign = true;
            ++pos;
        }
        d.width = ReadField(t, pos);
    } else if (first.present) {
        d.width = first;
    } else {
        if (pos < t.size() && t[pos] == u'-') {
            d.leftAlign = true;
            ++pos;
        }
        d.width = ReadField(t, pos);
    }
    if (pos < t.size() && t[pos] == u'.') {
        d.hasPrecision = true;
        ++pos;
        d.precision = ReadField(t, pos);
    }
    if (pos < t.size() && IsAsciiLetter(t[pos])) {
        d.complete = true;
        d.letter = t[pos];
        d.end = pos + 1;
    }
    return d;
}

bool CanInsert(const TDirective &d)
{
    if (d.letter != u's' && d.letter != u'S') {
        return false;
    }
    if (d.index.star || d.width.star || d.precision.star) {
        return false;
    }
    if (d.hasIndex && d.index.value != 0) {
        return false;
    }
    return d.width.value <= kMaxWidth;
}

std::u16string Inserted(const TDirective &d, const std::u16string &part)
{
    std::u16string text = part;
    if (d.hasPrecision && d.precision.digits && d.precision.value < text.size()) {
        text.resize(static_cast<std::size_t>(d.precision.value));
    }
    if (d.width.value > text.size()) {
        const std::u16string blanks(static_cast<std::size_t>(d.width.value) - text.size(), u' ');
        text = d.leftAlign ? text + blanks : blanks + text;
    }
    return text;
}

std::u16string ReferenceFill(const std::u16string &rawTemplate, const std::u16string &part)
{
    const std::u16string t = ReferenceTrim(rawTemplate);
    std::u16string out;
    bool partUsed = false;
    std::size_t i = 0;
    while (i < t.size()) {
        if (t[i] != u'%') {
            out += t[i];
            ++i;
            continue;
        }
        if (i + 1 == t.size()) {
            break; // a last lone '%' is dropped
        }
        if (t[i + 1] == u'%') {
            out += u'%';
            i += 2;
            continue;
        }
        const TDirective d = ParseDirective(t, i);
        if (!d.complete) {
            break; // the rest of the template is dropped
        }
        if (!partUsed && CanInsert(d)) {
            out += Inserted(d, part);
            partUsed = true;
        } else {
            out += t.substr(i, d.end - i);
        }
        i = d.end;
    }
    return out;
}

std::u16string ToU16(const QString &s)
{
    return std::u16string(reinterpret_cast<const char16_t *>(s.utf16()),
                          static_cast<std::size_t>(s.size()));
}

QString FromU16(const std::u16string &s)
{
    return QString(reinterpret_cast<const QChar *>(s.data()), static_cast<qsizetype>(s.size()));
}

// Plain decimal digits of a non-negative number, built digit by digit.
std::u16string DecimalDigits(std::uint32_t n)
{
    std::u16string digits;
    do {
        digits.insert(digits.begin(), static_cast<char16_t>(u'0' + n % 10));
        n /= 10;
    } while (n != 0);
    return digits;
}

// Known names, checked against the reference once per start so that the model itself is
// pinned to the documented behaviour.
void CheckReferenceExamples()
{
    struct TExample
    {
        const char16_t *sTemplate;
        const char16_t *part;
        const char16_t *name;
    };
    const TExample examples[] = {
        {u"File%s.txt", u"0", u"File0.txt"},
        {u"File%s.txt", u"12", u"File12.txt"},
        {u" \t File%s.txt \r\n", u"12", u"File12.txt"},
        {u"File%s.txt", u"20.00MB", u"File20.00MB.txt"},
        {u"Sale 50% off %s.txt", u"1", u"Sale 50"},
        {u"no directive", u"1", u"no directive"},
        {u"%%%s", u"x", u"%x"},
        {u"a%", u"x", u"a"},
        {u"%S|%s", u"x", u"x|%s"},
        {u"%d%s", u"x", u"%dx"},
        {u"%1:s%s", u"x", u"%1:sx"},
        {u"%0:s%0:s", u"x", u"x%0:s"},
        {u"%:s", u"x", u"x"},
        {u"%000:s", u"x", u"x"},
        {u"%*s%s", u"x", u"%*sx"},
        {u"%.*s", u"x", u"%.*s"},
        {u"%*:s", u"x", u"%*:s"},
        {u"[%4s]", u"ab", u"[  ab]"},
        {u"[%-4s]", u"ab", u"[ab  ]"},
        {u"[%0:-4s]", u"ab", u"[ab  ]"},
        {u"[%4097s]", u"ab", u"[%4097s]"},
        {u"[%99999999999s]", u"ab", u"[%99999999999s]"},
        {u"[%5.2s]", u"abcdef", u"[   ab]"},
        {u"[%.0s]", u"abc", u"[]"},
        {u"[%.s]", u"abc", u"[abc]"},
        {u"[%.99999999999s]", u"abc", u"[abc]"},
        {u"a%5b", u"x", u"a%5b"},
        {u"a%5", u"x", u"a"},
        {u"a%5-s", u"x", u"a"},
        {u"a% s", u"x", u"a"},
        {u"%s%", u"100%", u"100%"},
    };
    for (const TExample &e : examples) {
        const std::u16string got = ReferenceFill(e.sTemplate, e.part);
        if (got != e.name) {
            fuzz::Fail("reference example", "template " + fuzz::Escaped(FromU16(e.sTemplate)) +
                                                ": " + fuzz::Escaped(FromU16(got)));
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
    const fuzz::TTextEncoding encoding = fuzz::EncodingFromByte(data[0]);
    const std::uint8_t *rest = data + 1;
    const std::size_t restSize = size - 1;
    std::size_t split = 0;
    while (split < restSize && rest[split] != '\n') {
        ++split;
    }
    const std::size_t partStart = split < restSize ? split + 1 : restSize;
    const QString sTemplate = fuzz::DecodeText(rest, split, encoding);
    const QString part = fuzz::DecodeText(rest + partStart, restSize - partStart, encoding);
    const auto input = [&] {
        return "template " + fuzz::Escaped(sTemplate) + ", part " + fuzz::Escaped(part);
    };

    const QString trimmed = TrimText(sTemplate);
    fuzz::ExpectEqualText("TrimText equals the reference", input,
                          FromU16(ReferenceTrim(ToU16(sTemplate))), trimmed);

    const QString name = FillNameTemplate(sTemplate, part);
    fuzz::ExpectEqualText("FillNameTemplate equals the reference", input,
                          FromU16(ReferenceFill(ToU16(sTemplate), ToU16(part))), name);
    if (name.size() > sTemplate.size() + static_cast<qsizetype>(kMaxWidth) + part.size()) {
        fuzz::Fail("name longer than template + 4096 + part",
                   input() + "\nname: " + fuzz::Escaped(name));
    }

    // The ordinal number comes from the first bytes of the part, kept non-negative.
    std::uint32_t raw = 0;
    for (std::size_t i = 0; i < 4 && partStart + i < restSize; ++i) {
        raw = (raw << 8) | rest[partStart + i];
    }
    const auto number = static_cast<qint32>(raw & 0x7FFFFFFFu);
    const QString ordinal = OrdinalFileName(sTemplate, number);
    fuzz::ExpectEqualText(
        "OrdinalFileName equals the reference fill with decimal digits",
        [&] {
            return "template " + fuzz::Escaped(sTemplate) + ", number " + std::to_string(number);
        },
        FromU16(ReferenceFill(ToU16(sTemplate), DecimalDigits(static_cast<std::uint32_t>(number)))),
        ordinal);

    // Random parts: exactly the count asked for, every letter from the alphabet.
    const int count = 1 + (data[0] >> 2) % 32;
    const QString letters = RandomLetters(count);
    const QString alphabet = QString::fromLatin1(kRandomLetterAlphabet);
    bool lettersOk = letters.size() == count;
    for (const QChar c : letters) {
        lettersOk = lettersOk && alphabet.contains(c);
    }
    if (!lettersOk || !alphabet.contains(RandomLetter())) {
        fuzz::Fail("RandomLetters gives count letters of the alphabet",
                   "count " + std::to_string(count) + ": " + fuzz::Escaped(letters));
    }
    return 0;
}
