#include "engine/names.h"

#include "engine/file_random.h"
#include "engine/random_source.h"

namespace {

constexpr qint32 kAlphabetSize = qint32(sizeof(kRandomLetterAlphabet) - 1);

// The widest padding a directive may ask for; a wider one is copied as it stands.
constexpr qint64 kMaxWidth = 4096;

// A count inside a directive: absent, decimal digits, or "*" (taken from an argument).
struct TCount
{
    enum class TKind
    {
        None,
        Digits,
        Star
    };
    TKind iKind = TKind::None;
    qint64 iValue = 0;      // saturated just above the 32-bit range
    bool bTooLarge = false; // more than a signed 32-bit number holds
};

// One directive: %[index:][-][width][.precision]letter
struct TDirective
{
    bool bHasIndex = false;
    TCount aIndex;
    bool bLeftAlign = false;
    TCount aWidth;
    bool bHasPrecision = false;
    TCount aPrecision;
    QChar sLetter;
};

TCount ReadCount(const QString &text, qsizetype &pos)
{
    TCount count;
    const qsizetype length = text.size();
    if (pos < length && text.at(pos) == QLatin1Char('*')) {
        count.iKind = TCount::TKind::Star;
        ++pos;
        return count;
    }
    while (pos < length && text.at(pos).unicode() >= u'0' && text.at(pos).unicode() <= u'9') {
        count.iKind = TCount::TKind::Digits;
        if (!count.bTooLarge) {
            count.iValue = count.iValue * 10 + (text.at(pos).unicode() - u'0');
            if (count.iValue > 2147483647) {
                count.bTooLarge = true;
            }
        }
        ++pos;
    }
    return count;
}

// Reads the directive whose "%" stands at start. A directive is complete when an ASCII letter
// follows its optional fields (in their order); then end is set just past the letter. Anything
// else, a non-letter where the letter must stand or the end of the text, leaves it incomplete.
bool ReadDirective(const QString &text, qsizetype start, TDirective &directive, qsizetype &end)
{
    const qsizetype length = text.size();
    qsizetype pos = start + 1;

    // An index needs its colon; digits without one are the width, and no "-" may follow them.
    TCount first = ReadCount(text, pos);
    bool widthRead = false;
    if (pos < length && text.at(pos) == QLatin1Char(':')) {
        directive.bHasIndex = true;
        directive.aIndex = first; // the colon alone names the first argument
        ++pos;
    } else if (first.iKind != TCount::TKind::None) {
        directive.aWidth = first;
        widthRead = true;
    }

    if (!widthRead) {
        if (pos < length && text.at(pos) == QLatin1Char('-')) {
            directive.bLeftAlign = true;
            ++pos;
        }
        directive.aWidth = ReadCount(text, pos);
    }

    if (pos < length && text.at(pos) == QLatin1Char('.')) {
        directive.bHasPrecision = true;
        ++pos;
        directive.aPrecision = ReadCount(text, pos);
    }

    if (pos >= length || !IsAsciiLetter(text.at(pos)))
        return false;
    directive.sLetter = text.at(pos);
    end = pos + 1;
    return true;
}

// Whether the one text argument can fill the directive. Not so: a letter other than s, an
// argument index other than 0, any "*", a width or index beyond 32 bits, a width over 4,096.
// A precision whose digits overflow counts as no precision at all.
bool IsSatisfiable(const TDirective &directive)
{
    if (directive.sLetter != QLatin1Char('s') && directive.sLetter != QLatin1Char('S'))
        return false;
    if (directive.bHasIndex && (directive.aIndex.iKind == TCount::TKind::Star ||
                                directive.aIndex.bTooLarge || directive.aIndex.iValue != 0))
        return false;
    if (directive.aWidth.iKind == TCount::TKind::Star || directive.aWidth.bTooLarge ||
        directive.aWidth.iValue > kMaxWidth)
        return false;
    if (directive.bHasPrecision && directive.aPrecision.iKind == TCount::TKind::Star)
        return false;
    return true;
}

QString RenderPart(const TDirective &directive, const QString &part)
{
    QString text = part;
    if (directive.bHasPrecision && directive.aPrecision.iKind == TCount::TKind::Digits &&
        !directive.aPrecision.bTooLarge && directive.aPrecision.iValue < text.size())
        text.truncate(qsizetype(directive.aPrecision.iValue));

    const qsizetype width = qsizetype(directive.aWidth.iValue);
    if (width > text.size()) {
        const QString padding(width - text.size(), QLatin1Char(' '));
        text = directive.bLeftAlign ? text + padding : padding + text;
    }
    return text;
}

} // namespace

QString TrimText(const QString &text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text.at(first).unicode() <= 32)
        ++first;
    while (last > first && text.at(last - 1).unicode() <= 32)
        --last;
    return text.mid(first, last - first);
}

// Fills the template from left to right. "%%" gives "%"; a "%" at the very end is dropped; a
// complete directive that the part can fill inserts it once (the inserted text is not read
// again); every other complete directive, a second insertion among them, is copied as it
// stands; a "%" that begins no complete directive ends the name there.
QString FillNameTemplate(const QString &sTemplate, const QString &part)
{
    const QString pattern = TrimText(sTemplate);
    const qsizetype length = pattern.size();
    QString result;
    result.reserve(length + part.size());
    bool inserted = false;

    qsizetype i = 0;
    while (i < length) {
        const QChar c = pattern.at(i);
        if (c != QLatin1Char('%')) {
            result += c;
            ++i;
            continue;
        }
        if (i + 1 >= length)
            break;
        if (pattern.at(i + 1) == QLatin1Char('%')) {
            result += QLatin1Char('%');
            i += 2;
            continue;
        }

        TDirective directive;
        qsizetype end = i;
        if (!ReadDirective(pattern, i, directive, end))
            break;
        if (!inserted && IsSatisfiable(directive)) {
            result += RenderPart(directive, part);
            inserted = true;
        } else {
            result += QStringView(pattern).mid(i, end - i);
        }
        i = end;
    }
    return result;
}

QString OrdinalFileName(const QString &sTemplate, qint32 number, int iWidth)
{
    return FillNameTemplate(sTemplate,
                            QStringLiteral("%1").arg(number, iWidth, 10, QLatin1Char('0')));
}

QString RandomLetters(int count)
{
    return RandomLetters(count, TRandomSource::Shared());
}

QString RandomLetters(int count, TRandomSource &random)
{
    QString letters;
    if (count <= 0)
        return letters;
    letters.reserve(count);
    for (int n = 0; n < count; ++n)
        letters += RandomLetter(random);
    return letters;
}

QChar RandomLetter()
{
    return RandomLetter(TRandomSource::Shared());
}

QChar RandomLetter(TRandomSource &random)
{
    const qint32 index = random.Below(kAlphabetSize);
    return QLatin1Char(kRandomLetterAlphabet[index]);
}

QString RandomLetters(int count, TXoshiro256 &random)
{
    QString letters;
    letters.reserve(qMax(count, 0));
    for (int n = 0; n < count; ++n)
        letters += RandomLetter(random);
    return letters;
}

QChar RandomLetter(TXoshiro256 &random)
{
    return QLatin1Char(kRandomLetterAlphabet[random.Below(quint64(kAlphabetSize))]);
}

bool IsAsciiLetter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
}
