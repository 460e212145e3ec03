/*
 * Turns the command line of a generating run into a TCliParseResult: the options to run with, or
 * the help, version, usage or error text to show instead. Readers named in the table kOptions put
 * single values into a TParseState, where sizes stay text until the unit is known.
 * ParseCliArguments then runs the rules of kCrossChecks in order, and later rules rely on what
 * earlier ones wrote, such as sizes in bytes. The same tables feed the help text, the completion
 * words and ReadJobShape, which reads a run's shaping options for other commands.
 */
#include "cli/cli_options.h"

#include "cli/option_table.h"
#include "cli/shard_env.h"
#include "engine/io_engine.h"
#include "engine/names.h"
#include "engine/number_rule.h"
#include "engine/paths.h"
#include "engine/size_text.h"
#include "engine/tree_layout.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <limits>
#include <unistd.h>
#include <vector>

namespace {

// Held as 64 bits so that sums such as kInt32Max + 1 and comparisons with parsed values do not
// overflow before a value is narrowed to qint32.
constexpr qint64 kInt32Max = std::numeric_limits<qint32>::max();

// Decimal digits only, nothing around them, no larger than high.
std::optional<quint64> ParseDigits(QStringView text, quint64 high)
{
    // Empty text is refused here, since the loop below would otherwise let it through as 0.
    // Leading zeros are accepted: "007" gives 7.
    if (text.isEmpty())
        return std::nullopt;
    quint64 value = 0;
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        // Compares code units rather than asking QChar::isDigit(), which also accepts the digits
        // of other scripts.
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const quint64 digit = c - u'0';
        // Tests before multiplying, so value never passes high and cannot wrap. With high 100,
        // "100" arrives at value 10 and digit 0, and 10 > 100 / 10 is false; "101" arrives at 10
        // and digit 1, and 10 > 99 / 10 = 9 refuses it. The subtraction is unsigned, so high has
        // to be at least 9.
        if (value > (high - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// A whole decimal number with an optional sign, within [low, high].
std::optional<qint64> ParseWhole(QStringView text, qint64 low, qint64 high)
{
    // One sign at most is taken off. A second one stays in the text and ParseDigits refuses it, so
    // "--5" and "+-5" are not numbers.
    const bool negative = text.startsWith(u'-');
    if (negative || text.startsWith(u'+'))
        text = text.mid(1);
    // The magnitude may reach 2147483648, one above the largest qint32, so that the smallest
    // qint32 can be read too. The caller's own range is applied to the signed value afterwards,
    // which is why "-0" passes as 0 where low is 0 and "-1" does not.
    const std::optional<quint64> digits = ParseDigits(text, quint64(kInt32Max) + 1);
    if (!digits)
        return std::nullopt;
    const qint64 value = negative ? -qint64(*digits) : qint64(*digits);
    if (value < low || value > high)
        return std::nullopt;
    return value;
}

// Sizes are added up as quint64 and handed on as qint64, so this signed limit is what a finished
// size is held to.
constexpr qint64 kMaxBytes = std::numeric_limits<qint64>::max();

// A size suffix: powers of 1,024 (K, KiB, ...), of 1,000 (KB, ...), or bytes.
struct TSizeSuffix
{
    // The word as shown in help and completions. SuffixBytes compares it without regard to case,
    // so two rows must not differ in case alone: the first would hide the second.
    const char *sName;
    quint64 iBytes;
};

// Plain repeated multiplication with no overflow test, so callers keep the result within 64 bits.
// The largest uses are 1024^6 = 2^60 in the suffix table and 10^18 for a fraction of 18 digits.
constexpr quint64 Power(quint64 base, int exponent)
{
    quint64 value = 1;
    for (int i = 0; i < exponent; ++i)
        value *= base;
    return value;
}

// As the help and the completions spell them; read in any case.
constexpr TSizeSuffix kSizeSuffixes[] = {
    {"B", 1},
    {"byte", 1},
    {"bytes", 1},
    {"K", Power(1024, 1)},
    {"KiB", Power(1024, 1)},
    {"KB", Power(1000, 1)},
    {"M", Power(1024, 2)},
    {"MiB", Power(1024, 2)},
    {"MB", Power(1000, 2)},
    {"G", Power(1024, 3)},
    {"GiB", Power(1024, 3)},
    {"GB", Power(1000, 3)},
    {"T", Power(1024, 4)},
    {"TiB", Power(1024, 4)},
    {"TB", Power(1000, 4)},
    {"P", Power(1024, 5)},
    {"PiB", Power(1024, 5)},
    {"PB", Power(1000, 5)},
    {"E", Power(1024, 6)},
    {"EiB", Power(1024, 6)},
    {"EB", Power(1000, 6)},
};

// An empty suffix matches no row and gives nothing, so a caller that lets the suffix be left out
// has to handle that case before asking, as ParseSize does.
std::optional<quint64> SuffixBytes(QStringView suffix)
{
    for (const TSizeSuffix &entry : kSizeSuffixes)
        if (suffix.compare(QLatin1String(entry.sName), Qt::CaseInsensitive) == 0)
            return entry.iBytes;
    return std::nullopt;
}

// A word an option takes, and what it stands for.
template <typename TValue> struct TChoice
{
    const char *sWord;
    TValue aValue;
};

// What the word text (in any case) stands for among choices.
template <typename TValue, size_t N>
std::optional<TValue> ChoiceOf(const QString &text, const TChoice<TValue> (&choices)[N])
{
    // The first matching row wins. The caller gets nothing for an unknown word and leaves its
    // option at the value it had, returning false so that the parse is refused.
    for (const TChoice<TValue> &choice : choices)
        if (text.compare(QLatin1String(choice.sWord), Qt::CaseInsensitive) == 0)
            return choice.aValue;
    return std::nullopt;
}

// Keeps the order of the table. OptionChoices counts on that when it inserts "letter:" at a fixed
// place among the content words.
template <typename TValue, size_t N> QStringList ChoiceWords(const TChoice<TValue> (&choices)[N])
{
    QStringList words;
    for (const TChoice<TValue> &choice : choices)
        words << QLatin1String(choice.sWord);
    return words;
}

// "letter:X" is the content of one letter; the other kinds are words of their own.
constexpr char kLetterPrefix[] = "letter:";

// The content of a single letter has no row here, because its word carries the letter;
// ApplyContent takes that form before it looks in this table. Moving "zero" from the first place
// also moves where OptionChoices puts "letter:".
constexpr TChoice<TContentKind> kContents[] = {{"zero", TContentKind::Zero},
                                               {"letters", TContentKind::RandomLetters},
                                               {"random-bytes", TContentKind::RandomBytes}};

constexpr TChoice<TNamingKind> kNamings[] = {{"ordinal", TNamingKind::Ordinal},
                                             {"size", TNamingKind::SizeAppended},
                                             {"random", TNamingKind::RandomString}};

constexpr TChoice<TAllocation> kAllocations[] = {{"write", TAllocation::Write},
                                                 {"preallocate", TAllocation::Preallocate},
                                                 {"sparse", TAllocation::Sparse},
                                                 {"reserve", TAllocation::Reserve}};

constexpr TChoice<TSyncMode> kSyncModes[] = {
    {"none", TSyncMode::None}, {"end", TSyncMode::End}, {"file", TSyncMode::File}};

// Euclid's method: for 1024 and 10 the pairs run (1024, 10), (10, 4), (4, 2), (2, 0), so the
// result is 2. When b is 0 the result is a.
quint64 GreatestCommonDivisor(quint64 a, quint64 b)
{
    while (b != 0) {
        const quint64 rest = a % b;
        a = b;
        b = rest;
    }
    return a;
}

// The bytes of fraction / 10^digits of a unit: whole bytes only (nothing when they are not, or
// too many); 0 for no fraction.
std::optional<quint64> FractionBytes(QStringView fraction, quint64 unit)
{
    // No unit has no bytes, whatever the fraction.
    if (fraction.isEmpty() || unit == 0)
        return 0;
    // Read without testing the result: ParseSize hands over ASCII digits only and at most 18 of
    // them, so the number stays below 10^18 and fits. A new caller has to keep both conditions,
    // which also keep the power of ten below from wrapping.
    const quint64 numerator = *ParseDigits(fraction, std::numeric_limits<quint64>::max());
    const quint64 denominator = Power(10, int(fraction.size()));
    // Cancels what unit and denominator share before testing for whole bytes. For the .5 of
    // 1.5KiB: numerator 5, denominator 10, common 2, reduced 5; 5 divides 5, so the part is 5 / 5
    // * 1024 / 2 = 512 bytes. For .3 the remainder of 3 by 5 is 3, so the size is refused instead
    // of rounded.
    const quint64 common = GreatestCommonDivisor(unit, denominator);
    // The divisor divides the denominator, so reduced is at least 1.
    const quint64 reduced = denominator / common;
    if (reduced == 0 || numerator % reduced != 0)
        return std::nullopt;
    quint64 part = 0;
    // Both quotients are exact, and their product is numerator * unit / denominator, which is less
    // than one unit. Dividing first avoids forming numerator * unit, which can need more than 64
    // bits.
    if (qMulOverflow(numerator / reduced, unit / common, &part))
        return std::nullopt;
    return part;
}

// A size: a decimal number, a fraction allowed where the bytes come out whole, then a suffix
// (none: iPlainUnit bytes each). At most the largest signed 64-bit value; negative only when
// allowed.
std::optional<qint64> ParseSize(QStringView text, quint64 iPlainUnit, bool bAllowNegative)
{
    bool negative = false;
    // The sign is taken off here and put back on the finished value, so the rest works on
    // magnitudes. A plus is accepted in front of sizes that may not be negative as well.
    if (text.startsWith(u'-') || text.startsWith(u'+')) {
        negative = text.startsWith(u'-');
        if (negative && !bAllowNegative)
            return std::nullopt;
        text = text.mid(1);
    }
    // The text is cut by hand into digits, an optional point with digits, and whatever is left as
    // the suffix. The test below 128 shuts out digits of other scripts, which isDigit() accepts
    // and ParseDigits would refuse.
    qsizetype end = 0;
    while (end < text.size() && text.at(end).isDigit() && text.at(end).unicode() < 128)
        ++end;
    const QStringView whole = text.left(end);
    QStringView fraction;
    // Only '.' separates a fraction, whatever the locale. The point may stand without digits on
    // one side: "5." reads as 5 and ".5K" as 512 bytes, while a lone "." has neither part and is
    // refused below.
    if (end < text.size() && text.at(end) == u'.') {
        qsizetype fractionEnd = end + 1;
        while (fractionEnd < text.size() && text.at(fractionEnd).unicode() >= u'0' &&
               text.at(fractionEnd).unicode() <= u'9')
            ++fractionEnd;
        fraction = text.mid(end + 1, fractionEnd - end - 1);
        end = fractionEnd;
    }
    if (whole.isEmpty() && fraction.isEmpty())
        return std::nullopt;
    // The whole rest of the text has to be a known suffix. Nothing is trimmed, so "1 KiB" leaves "
    // KiB" with its space and is refused, and so is a second point as in "1.2.3".
    const QStringView suffix = text.mid(end);
    const std::optional<quint64> unit = suffix.isEmpty() ? iPlainUnit : SuffixBytes(suffix);
    // A fraction has at most 18 digits, trailing zeros counted, so that FractionBytes can hold
    // both its digits and its power of ten in 64 bits.
    if (!unit || fraction.size() > 18)
        return std::nullopt;

    // A number that starts with the point has no whole part, and that counts as 0 because
    // ParseDigits refuses empty text.
    const std::optional<quint64> wholeValue =
        whole.isEmpty() ? std::optional<quint64>(0) : ParseDigits(whole, quint64(kMaxBytes));
    if (!wholeValue)
        return std::nullopt;
    // Multiplying and adding are checked against 64 unsigned bits, and the signed limit follows at
    // the end. For "8EiB" the product is 8 * 2^60 = 2^63, which fits in quint64 but is one more
    // than the largest qint64, so the last test refuses it.
    quint64 bytes = 0;
    if (qMulOverflow(*wholeValue, *unit, &bytes))
        return std::nullopt;
    const std::optional<quint64> part = FractionBytes(fraction, *unit);
    if (!part || qAddOverflow(bytes, *part, &bytes))
        return std::nullopt;
    if (bytes > quint64(kMaxBytes))
        return std::nullopt;
    // The magnitude is at most the largest qint64, so negating it cannot overflow.
    return negative ? -qint64(bytes) : qint64(bytes);
}

// What the options found so far; the checks that span options run once all are read.
struct TParseState
{
    // Readers of values that need nothing else write straight into these options. What depends on
    // another option waits in the fields below until the cross checks run.
    TCliOptions aOptions;
    // One entry for each time such an option is given. The last entry names the option whose text
    // is in sSizeText, so KeepSizeText sets the two together.
    QStringList aSizeOptions; // --size, --grow, --random, as given
    QString sSizeText;        // the last of them, read once the unit is known
    // Kept as typed for the refusal in CheckNameTemplate. While it is empty the default template
    // is in use and is not checked.
    std::optional<QString> sNameText;
    quint64 iPlainUnit = 1;        // bytes per unit of a size without a suffix
    std::optional<qint32> iDigits; // --digits; 0 for "auto"
    QString sDigitsText;
    // Empty means that no manifest was asked for, which holds because ApplyManifest refuses an
    // empty name.
    QString sManifestText;
    // Records that the options were given, not that a percentage is above 0: --compressible 0 with
    // zero content is still refused by CheckContentShaping.
    bool bCompressible = false; // --compressible or --dedupe given
    QStringList aLayoutOptions; // --tree, --files-per-dir, as given
    std::optional<TShardRequest> aShard;
    QString sShardText;
    // Tells an explicit -n 1 from the default count of 1. ReadTotal and ReadFillTarget need to
    // know whether the user named a count, which iCount alone cannot show.
    bool bCountGiven = false;
    std::optional<QString> sTotalText;
    std::optional<QString> sFillText;      // --fill
    std::optional<QString> sLeaveFreeText; // --leave-free
    bool bHelp = false;
    bool bVersion = false;
};

// A count of 0 is valid, so code that takes iCount - 1 as the last file's number has to guard
// against -1, as SampleParts and ReadDigits do with qMax.
bool ApplyCount(const QString &text, TParseState &state)
{
    const std::optional<qint64> count = ParseWhole(text, 0, kInt32Max);
    if (count)
        state.aOptions.aSettings.iCount = qint32(*count);
    state.bCountGiven = true;
    return count.has_value();
}

// The size options keep their text; it is read once every option, the unit too, is known.
bool KeepSizeText(const QString &text, TParseState &state, const char *option)
{
    // A repeated option replaces the text of the one before, so with --size 1K --size 2K the last
    // one counts. Mixing different size options is caught later from the list of names.
    state.sSizeText = text;
    state.aSizeOptions << QLatin1String(option);
    return true;
}

bool ApplySize(const QString &text, TParseState &state)
{
    return KeepSizeText(text, state, "--size");
}

bool ApplyGrow(const QString &text, TParseState &state)
{
    return KeepSizeText(text, state, "--grow");
}

bool ApplyRandom(const QString &text, TParseState &state)
{
    return KeepSizeText(text, state, "--random");
}

// The unit comes from the same table as the suffixes, so it is at least 1 byte. It changes only
// numbers written without a suffix: with -u K, "3" is 3072 bytes and "3MB" stays 3000000.
bool ApplyUnit(const QString &text, TParseState &state)
{
    const std::optional<quint64> unit = text.isEmpty() ? std::nullopt : SuffixBytes(text);
    if (unit)
        state.iPlainUnit = *unit;
    return unit.has_value();
}

// The size option's numbers into the size plan, in bytes.
bool ReadSizes(TParseState &state)
{
    TSizePlan &sizes = state.aOptions.aSettings.aSizes;
    // ParseSize already delivers bytes, so the plan's own unit has to be 1; any other value would
    // scale the sizes a second time.
    sizes.iUnitBytes = 1;
    const QString option = state.aSizeOptions.isEmpty() ? QString() : state.aSizeOptions.last();
    if (option.isEmpty()) {
        // With no size option a file is 1 MiB, or one unit when the unit is larger than a byte: -u
        // K gives 1024. An explicit -u B cannot be told from no unit and gives 1 MiB too.
        sizes.iFirst = qint64(state.iPlainUnit == 1 ? 1048576 : state.iPlainUnit);
        return true;
    }
    if (option == QLatin1String("--size")) {
        const std::optional<qint64> size = ParseSize(state.sSizeText, state.iPlainUnit, false);
        if (size)
            sizes.iFirst = *size;
        return size.has_value();
    }
    // The split keeps empty parts, so "1K," has two parts and is refused when the empty second one
    // is read, while "1K" and "1K,2K,3K" fail on the count of parts.
    const QStringList parts = state.sSizeText.split(QLatin1Char(','));
    if (parts.size() != 2)
        return false;
    // Only the step of --grow may be negative; both bounds of --random and the first size of
    // --grow may not. "--grow 10K,-1K" gives a first size of 10240 and a step of -1024.
    const bool growing = option == QLatin1String("--grow");
    const std::optional<qint64> first = ParseSize(parts.at(0), state.iPlainUnit, false);
    const std::optional<qint64> second = ParseSize(parts.at(1), state.iPlainUnit, growing);
    if (!first || !second)
        return false;
    // Reached only when both sizes could be read, so a refused text leaves the mode and the sizes
    // of the plan untouched.
    sizes.iMode = growing ? TSizeMode::Growing : TSizeMode::Random;
    sizes.iFirst = *first;
    (growing ? sizes.iStep : sizes.iSecond) = *second;
    return true;
}

// The fill targets keep their text too, read once the unit is known.
bool ApplyTotal(const QString &text, TParseState &state)
{
    state.sTotalText = text;
    return true;
}

// A percentage does not depend on the unit, so it can be refused at once, with the option's own
// message. ReadFillTarget reads the same text again and relies on this test when it uses the
// result without one of its own.
bool ApplyFill(const QString &text, TParseState &state)
{
    state.sFillText = text;
    return ParseFillPercent(text).has_value();
}

bool ApplyLeaveFree(const QString &text, TParseState &state)
{
    state.sLeaveFreeText = text;
    return true;
}

bool ApplyContent(const QString &text, TParseState &state)
{
    TJobSettings &settings = state.aOptions.aSettings;
    // The prefix is read in any case but the letter keeps its own, so "LETTER:a" means a small a.
    // Exactly one letter has to follow: "letter:" and "letter:ab" are refused, not looked up among
    // the words below.
    if (text.startsWith(QLatin1String(kLetterPrefix), Qt::CaseInsensitive)) {
        const QString letter = text.mid(qsizetype(std::strlen(kLetterPrefix)));
        if (letter.size() != 1 || !IsAsciiLetter(letter.at(0)))
            return false;
        settings.iContent = TContentKind::Letter;
        settings.sLetter = letter.at(0);
        return true;
    }
    const std::optional<TContentKind> kind = ChoiceOf(text, kContents);
    if (kind)
        settings.iContent = *kind;
    return kind.has_value();
}

bool ApplyName(const QString &text, TParseState &state)
{
    // A blank template means the default one, as in the window.
    state.aOptions.aSettings.sTemplate =
        TrimText(text).isEmpty() ? QString::fromUtf16(kDefaultNameTemplate) : text;
    // The text as given is kept beside the template because a refusal should quote what the user
    // typed, even where a blank was replaced by the default.
    state.sNameText = text;
    return true;
}

bool ApplyNaming(const QString &text, TParseState &state)
{
    const std::optional<TNamingKind> kind = ChoiceOf(text, kNamings);
    if (kind)
        state.aOptions.aSettings.iNaming = *kind;
    return kind.has_value();
}

// Takes the full unsigned 64-bit range, and 0 is a seed like the others. Whether one was given
// therefore shows only in the optional, which ReadShard, CheckResume and ReadJobShape test.
bool ApplySeed(const QString &text, TParseState &state)
{
    const std::optional<quint64> seed = ParseDigits(text, std::numeric_limits<quint64>::max());
    if (seed)
        state.aOptions.iSeed = *seed;
    return seed.has_value();
}

// Only stores the name; ReadManifestOption makes the path absolute once the current folder is at
// hand.
bool ApplyManifest(const QString &text, TParseState &state)
{
    state.sManifestText = text;
    return !text.isEmpty();
}

// An unknown name leaves the optional empty, which is what refuses the value. Without --hash it
// also stays empty, so that ReadManifestOption can fill in the default.
bool ApplyHash(const QString &text, TParseState &state)
{
    state.aOptions.iHash = HashKindFromName(text);
    return state.aOptions.iHash.has_value();
}

// Whole numbers from 0 to 100 without a percent sign: "50%" is refused here, unlike in --fill,
// which has a reader of its own.
std::optional<qint32> ParsePercent(const QString &text)
{
    const std::optional<quint64> percent = ParseDigits(text, 100);
    return percent ? std::optional<qint32>(qint32(*percent)) : std::nullopt;
}

bool ApplyCompressible(const QString &text, TParseState &state)
{
    const std::optional<qint32> percent = ParsePercent(text);
    state.aOptions.aSettings.iCompressiblePercent = percent.value_or(0);
    state.bCompressible = true;
    return percent.has_value();
}

bool ApplyDedupe(const QString &text, TParseState &state)
{
    const std::optional<qint32> percent = ParsePercent(text);
    state.aOptions.aSettings.iDedupePercent = percent.value_or(0);
    state.bCompressible = true;
    return percent.has_value();
}

bool ApplyTree(const QString &text, TParseState &state)
{
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 2)
        return false;
    // Both numbers are bounded before the product is formed. With the depth limited, the loop
    // below stays short even for a fanout of 1, whose product does not grow.
    const std::optional<quint64> depth = ParseDigits(parts[0], quint64(kMaxTreeDepth));
    const std::optional<quint64> fanout = ParseDigits(parts[1], quint64(kMaxTreeLeaves));
    if (!depth || !fanout || *depth < 1 || *fanout < 1)
        return false;
    // Multiplies level by level and tests after each step, so the product is at most the limit
    // times the fanout when it is compared and cannot wrap. With the limit the help names,
    // 16777216, "3,256" runs 256, 65536, 16777216 and passes, and a fourth level is refused.
    quint64 leaves = 1;
    for (quint64 level = 0; level < *depth; ++level) {
        leaves *= *fanout;
        if (leaves > quint64(kMaxTreeLeaves))
            return false;
    }
    // Assigns the whole layout, so members not named here go back to their defaults and nothing of
    // an earlier --files-per-dir remains. That both were given is still visible in aLayoutOptions,
    // from which CheckOneLayout refuses the pair.
    state.aOptions.aSettings.aTree = {.iDepth = qint32(*depth), .iFanout = qint32(*fanout)};
    state.aLayoutOptions << QStringLiteral("--tree");
    return true;
}

bool ApplyFilesPerFolder(const QString &text, TParseState &state)
{
    const std::optional<quint64> files = ParseDigits(text, quint64(kInt32Max));
    if (!files || *files < 1)
        return false;
    state.aOptions.aSettings.aTree = {.iFilesPerFolder = qint64(*files)};
    state.aLayoutOptions << QStringLiteral("--files-per-dir");
    return true;
}

bool ApplyAllocate(const QString &text, TParseState &state)
{
    const std::optional<TAllocation> allocation = ChoiceOf(text, kAllocations);
    if (allocation)
        state.aOptions.iAllocation = *allocation;
    return allocation.has_value();
}

// The optional stays empty unless --fsync is given, so "--fsync none" differs from no option:
// ReadStdoutOperand refuses the first and lets the second pass.
bool ApplyFsync(const QString &text, TParseState &state)
{
    const std::optional<TSyncMode> sync = ChoiceOf(text, kSyncModes);
    if (sync)
        state.aOptions.iSync = sync;
    return sync.has_value();
}

// Lowered before the lookup so that the engine's name is read in any case, as the words of the
// other options are.
bool ApplyIo(const QString &text, TParseState &state)
{
    state.aOptions.aIo.iEngine = IoEngineNamed(text.toLower());
    return state.aOptions.aIo.iEngine.has_value();
}

// The widest number an ordinal name holds, in digits.
constexpr qint32 kMaxDigits = 10;

bool ApplyDigits(const QString &text, TParseState &state)
{
    // Set before the value is tested, and used by ReadDigits to name the value in its refusal,
    // "auto" included.
    state.sDigitsText = text;
    if (text.compare(QLatin1String("auto"), Qt::CaseInsensitive) == 0) {
        // 0 stands for "auto" from here on, which is why the number 0 itself is refused below. The
        // width is worked out in ReadDigits, when the count is known.
        state.iDigits = 0;
        return true;
    }
    const std::optional<quint64> digits = ParseDigits(text, kMaxDigits);
    if (!digits || *digits < 1)
        return false;
    state.iDigits = qint32(*digits);
    return true;
}

// The most files written at once.
constexpr quint64 kMaxWriters = 256;

bool ApplyWriters(const QString &text, TParseState &state)
{
    const std::optional<quint64> writers = ParseDigits(text, kMaxWriters);
    if (!writers || *writers < 1)
        return false;
    state.aOptions.iWriters = qint32(*writers);
    return true;
}

// An automatic shard is only recorded here, because readers see nothing but their text and the
// state. ReadShard finds the numbers in the environment.
bool ApplyShard(const QString &text, TParseState &state)
{
    state.sShardText = text;
    state.aShard = ParseShardText(text);
    return state.aShard.has_value();
}

using TOptionSpec = TOptionRow<TParseState>;

// The reading of an option that turns a flag of the options on.
template <bool TCliOptions::*Flag>
constexpr auto SetOption = SetFlag<TParseState, &TParseState::aOptions, Flag>;

// Shared by the table's size rows and by the refusals in ReadTotal and ReadFillTarget, so that a
// size read late is refused in the same words as one of the other rows.
constexpr char kSizeExpected[] =
    "a size: a number, a fraction where the bytes come out whole, and a suffix (B, K, KiB, "
    "KB, M, ... EB), at most 9223372036854775807 bytes";

// Every option, in the order of the help text.
const TOptionSpec kOptions[] = {
    {'n', "count", "N", "number of files (default 1)", "a whole number from 0 to 2147483647",
     ApplyCount},
    {0, "size", "SIZE", "the same size for every file (default 1MiB or 1 UNIT)", kSizeExpected,
     ApplySize},
    {0, "grow", "START,STEP",
     "the first file START, each next one STEP larger (STEP may\nbe negative)",
     "START,STEP: two sizes, STEP may be negative", ApplyGrow},
    {0, "random", "LOW,HIGH",
     "each file a random size from LOW up to, not including,\nHIGH (equal bounds give that size)",
     "LOW,HIGH: two sizes", ApplyRandom},
    {0, "total", "SIZE",
     "SIZE in all: with --size, as many files as it takes;\nwith -n, that many files of an equal "
     "share; the last\nfile takes what remains",
     kSizeExpected, ApplyTotal},
    {0, "fill", "PCT%",
     "fill the file system of FOLDER until PCT % of it is\nused (as df tells it, 0 < PCT <= 100) "
     "in files of\n--size, the last one cut to fit; the plan and the free\nspace it starts from "
     "are told on stderr",
     "a percentage above 0 and at most 100, up to four decimals, with or without %", ApplyFill},
    {0, "leave-free", "SIZE", "as --fill, until only SIZE is left available", kSizeExpected,
     ApplyLeaveFree},
    {0, "stdout", nullptr,
     "write the bytes of one file (file 0 of these options)\nto standard output instead of "
     "FOLDER (FOLDER - does\nthe same)",
     "", SetOption<&TCliOptions::bStdout>},
    {'u', "unit", "UNIT", "unit of sizes given without a suffix (default B)",
     "one of the size suffixes: B, K, KiB, KB, M, MiB, MB, ... E, EiB, EB", ApplyUnit},
    {'c', "content", "KIND",
     "zero (default), letter:X (X one of A-Z, a-z), letters\n(runs of random letters), "
     "random-bytes",
     "zero, letter:X with X one of A-Z or a-z, letters or random-bytes", ApplyContent},
    {0, "name", "TEMPLATE",
     "file name template, %s is replaced by the naming part\n(default File%s.txt)", "", ApplyName},
    {0, "naming", "MODE",
     "ordinal (0, 1, 2, ...; default), size (the size as text,\ne.g. 1.00MB) or random (15 "
     "random letters)",
     "ordinal, size or random", ApplyNaming},
    {0, "digits", "N",
     "ordinal numbers led by zeros to N digits (1-10)\n(File007.txt); auto: as many as "
     "the last number has",
     "a whole number from 1 to 10, or auto", ApplyDigits},
    {'N', "no-clobber", nullptr,
     "leave anything already at a file's name as it is: the\nfile is skipped (what is there is "
     "told), the exit\nstatus is 1 and a --manifest is not written",
     "", SetOption<&TCliOptions::bNoClobber>},
    {0, "resume", nullptr,
     "keep each file already there that is whole (its size\nand every byte as the seed makes "
     "them) and make every\nother again, to finish a set a stopped run with these\noptions and "
     "--seed left; a --manifest names every file,\nthe kept ones hashed as read",
     "", SetOption<&TCliOptions::bResume>},
    {0, "allow-same-names", nullptr,
     "run a job whose files share a name (the later replaces\nthe earlier); refused otherwise. "
     "The check keeps a hash\nof each name (about 30 bytes) when names can repeat",
     "", SetOption<&TCliOptions::bAllowSameNames>},
    {0, "dry-run", nullptr,
     "show the files that would be made, their total and the\nfree space; make nothing", "",
     SetOption<&TCliOptions::bDryRun>},
    {0, "seed", "N", "the same seed gives the same sizes, names and contents",
     "a whole number from 0 to 18446744073709551615", ApplySeed},
    {0, "compressible", "PCT",
     "random bytes that compress to about (100 - PCT) % of\ntheir size (PCT 0-100, default 0)",
     "a whole number from 0 to 100", ApplyCompressible},
    {0, "dedupe", "PCT",
     "random bytes in which PCT % of the 4 KiB blocks repeat\nan earlier block of the job "
     "(0-100, default 0)",
     "a whole number from 0 to 100", ApplyDedupe},
    {0, "tree", "D,F",
     "spread the files evenly over F^D folders: D levels of F\nfolders each (F^D at most "
     "16777216)",
     "D,F: D levels (1 to 32) of F folders, F^D at most 16777216", ApplyTree},
    {0, "files-per-dir", "N", "folders of N files each, in order, instead of --tree",
     "a whole number from 1 to 2147483647", ApplyFilesPerFolder},
    {0, "allocate", "HOW",
     "write (default), preallocate (reserve each file whole,\nthen write it), sparse (zero "
     "content only: set the\nlength, write nothing) or reserve (zero content only:\nreserve "
     "each file whole, write nothing; refused by a\nfile system that cannot)",
     "write, preallocate, sparse or reserve", ApplyAllocate},
    {0, "fsync", "WHEN",
     "put the files on stable storage: none, end (every\nfile and folder made, before the "
     "summary and the\nmanifest) or file (each file before it is done);\ndefault end with "
     "--manifest, else none",
     "none, end or file", ApplyFsync},
    {0, "io", "ENGINE",
     "how the files are written: sync (open, write, close,\none call each) or uring (small "
     "files made together\nthrough io_uring); default uring where the system\nhas it, else "
     "sync",
     "sync or uring", ApplyIo},
    {0, "direct", nullptr,
     "write with direct I/O (O_DIRECT), past the page cache,\nfrom buffers aligned to the "
     "file system's block;\nrefused where the file system does not take it",
     "", SetFlag<TParseState, &TParseState::aOptions, &TCliOptions::aIo, &TIoSettings::bDirect>},
    {'j', "jobs", "N",
     "files written at once, each by a writer of its own\n(1-256, default 1); the files, "
     "lines and manifest are\nthe same as with one",
     "a whole number from 1 to 256", ApplyWriters},
    {0, "shard", "K/N",
     "make only the files whose number leaves K when divided\nby N (0 <= K < N), the same as one "
     "run makes them;\nauto: K and N from the launcher (mpirun, srun, ...),\nauto/N: K from a "
     "Kubernetes indexed Job",
     "K/N with 0 <= K < N, auto, or auto/N", ApplyShard},
    {0, "manifest", "FILE",
     "write FILE with one line per file made, as sha256sum\n(or xxhsum -H2) writes them, to "
     "check with -c in FOLDER",
     "a file name", ApplyManifest},
    {0, "hash", "KIND",
     "sha256 (default) or xxh128: the hash of the manifest\nand of the JSON lines",
     "sha256 or xxh128", ApplyHash},
    {0, "json", nullptr,
     "one JSON object per file and a summary, one per line\n(schema 1: see JSON OUTPUT in "
     "plenwick-cli(1))",
     "", SetOption<&TCliOptions::bJson>},
    {'q', "quiet", nullptr,
     "no progress and no summary line (JSON lines stay); the\nmanifest's first line keeps the seed",
     "", SetOption<&TCliOptions::bQuiet>},
    {'v', "verbose", nullptr, "a line for every file (by default only the summary)", "",
     SetOption<&TCliOptions::bVerbose>},
    {0, "progress", nullptr,
     "a progress line on stderr every 2 seconds and at the end,\nalso when it is not a terminal",
     "", SetOption<&TCliOptions::bProgress>},
    {'h', "help", nullptr, "this text", "", SetFlag<TParseState, &TParseState::bHelp>},
    {0, "version", nullptr, "the version", "", SetFlag<TParseState, &TParseState::bVersion>},
};

// The options that shape a run's files, as other commands take them.
constexpr const char *kShapeOptions[] = {
    "count",  "size",   "grow", "random",       "total",  "unit", "content",      "name",
    "naming", "digits", "seed", "compressible", "dedupe", "tree", "files-per-dir"};

// The words of each option that takes one of a fixed set, from the tables the options are read
// with: the content's "letter:" wants its letter after it. An option the table does not have is
// passed over.
struct TOptionChoices
{
    // The long name without its dashes. It has to be spelled as in kOptions, since
    // CliCompletionChoices finds the row by comparing the two.
    const char *sLong;
    QStringList aWords;
};

// Built from the tables the readers use, so a word added to one of them reaches the completions
// without a change here. An option that gets a word table of its own needs a new entry in the list
// returned below.
std::vector<TOptionChoices> OptionChoices()
{
    QStringList units;
    for (const TSizeSuffix &suffix : kSizeSuffixes)
        units << QLatin1String(suffix.sName);
    QStringList hashes;
    for (const THashKind kind : kHashKinds)
        hashes << HashKindName(kind);
    QStringList engines;
    for (const TIoEngine engine : kIoEngines)
        engines << IoEngineName(engine);
    QStringList contents = ChoiceWords(kContents);
    // Goes in after "zero", so the words run zero, letter:, letters, random-bytes.
    contents.insert(1, QLatin1String(kLetterPrefix));
    return {{"content", contents},
            {"naming", ChoiceWords(kNamings)},
            {"unit", units},
            {"allocate", ChoiceWords(kAllocations)},
            {"fsync", ChoiceWords(kSyncModes)},
            {"hash", hashes},
            {"io", engines}};
}

// Matches on the long name, so renaming one of these options in kOptions without changing
// kShapeOptions drops it silently from JobShapeOptions and JobShapeHelpLines.
bool ShapesFiles(const TOptionSpec &row)
{
    return std::any_of(std::begin(kShapeOptions), std::end(kShapeOptions),
                       [&row](const char *name) { return std::strcmp(name, row.sLong) == 0; });
}

// The column where the help of every option begins.
constexpr int kHelpColumn = 26;

// Parts the naming mode can put into a name: every kind of text it makes, short and long. A
// part only ever adds digits, letters, the decimal symbol and padding, so a template whose
// names are fine for these is fine for every file.
QStringList SampleParts(const TJobSettings &settings)
{
    // Reads the naming, the sizes, the count and the ordinal width from the settings, so the
    // checks that settle those have to run before CheckNameTemplate calls this.
    switch (settings.iNaming) {
    case TNamingKind::SizeAppended: {
        const QChar symbol = settings.sDecimalSymbol;
        // The first size is included because it is the one the user chose; the fixed values after
        // it bring in short and long forms up to the largest size.
        return {FormatFileSize(settings.aSizes.iFirst * settings.aSizes.iUnitBytes, symbol),
                FormatFileSize(0, symbol),
                FormatFileSize(1, symbol),
                FormatFileSize(1536, symbol),
                FormatFileSize(20971520, symbol),
                FormatFileSize(std::numeric_limits<qint64>::max(), symbol)};
    }
    case TNamingKind::RandomString:
        return {QStringLiteral("abcdefghijklmno"), QStringLiteral("ZYXWVUTSRQPONML")};
    case TNamingKind::Ordinal:
        break;
    }
    // Pads with zeros to the chosen width without cutting longer numbers: width 3 makes 007 of 7
    // and leaves 1000 as it is.
    const auto ordinal = [&settings](qint32 number) {
        return QStringLiteral("%1").arg(number, settings.iOrdinalWidth, 10, QLatin1Char('0'));
    };
    // The first number, the last of the job and the largest a qint32 holds. A count of 0 would
    // give -1 as the last number, so qMax turns it into 0.
    return {ordinal(0), ordinal(qMax(settings.iCount - 1, 0)), ordinal(qint32(kInt32Max))};
}

QString Quoted(const QString &value)
{
    return QLatin1Char('\'') + value + QLatin1Char('\'');
}

QString InvalidValue(const QString &option, const QString &value, const QString &expected)
{
    // The four texts go into one arg() call, which fills the places in a single pass. Chained
    // calls would search the inserted value as well, so a name like 'a%4' typed by the user would
    // garble the message.
    return QStringLiteral("%1: invalid value for %2: %3 (%4)")
        .arg(QLatin1String(kCliProgramName), option, Quoted(value), expected);
}

// The common form of a refusal. bPointToHelp keeps its default; ParseCliArguments sets it only
// when the arguments themselves could not be parsed.
TCliParseResult Failure(const QString &line)
{
    TCliParseResult result;
    result.iKind = TCliParseKind::Error;
    result.sText = line;
    return result;
}

} // namespace

// The state before options are applied: one file of 1 MiB. ReadStdoutOperand relies on the count
// of 1, since it refuses other counts and --stdout is usually given without -n.
TJobSettings TCliOptions::DefaultCliSettings()
{
    TJobSettings settings;
    settings.iCount = 1;
    settings.aSizes.iFirst = 1048576;
    settings.aSizes.iUnitBytes = 1;
    // Size names read the same in every locale.
    settings.sDecimalSymbol = QLatin1Char('.');
    return settings;
}

// One line for each option with a fixed set of words: its names, a tab, then the words parted by
// spaces. For the content that is "-c --content", the tab, and "zero letter: letters
// random-bytes". The shells' completion code has to split at the tab, as the names contain a
// space.
QString CliCompletionChoices()
{
    QString text;
    for (const TOptionChoices &option : OptionChoices()) {
        const auto row = std::find_if(std::begin(kOptions), std::end(kOptions),
                                      [&option](const TOptionSpec &spec) {
                                          return std::strcmp(spec.sLong, option.sLong) == 0;
                                      });
        if (row == std::end(kOptions))
            continue;
        // cShort is 0 for an option without a short name, and then the line starts with the long
        // one.
        if (row->cShort != 0)
            text += QStringLiteral("-%1 ").arg(QLatin1Char(row->cShort));
        text += QStringLiteral("--%1\t%2\n")
                    .arg(QLatin1String(option.sLong), option.aWords.join(QLatin1Char(' ')));
    }
    return text;
}

QString CliUsageText()
{
    return QStringLiteral("%1: missing FOLDER operand\n%2\n")
        .arg(QLatin1String(kCliProgramName), CliTryHelpLine());
}

QString CliTryHelpLine()
{
    return TryHelpLine(QLatin1String(kCliProgramName));
}

QByteArray CliVersionNumber()
{
    return QByteArrayLiteral(PLENWICK_VERSION);
}

// Ends without a line break; ParseCliArguments adds it when it makes the version result.
QString CliVersionText()
{
    return QStringLiteral("%1 (Plenwick) %2\n"
                          "Copyright (C) 2026 Plenwick developers.\n"
                          "License MIT: <https://opensource.org/license/mit>.\n"
                          "This is free software: you are free to change and redistribute it.\n"
                          "There is NO WARRANTY, to the extent permitted by law.")
        .arg(QLatin1String(kCliProgramName), QLatin1String(PLENWICK_VERSION));
}

// The option list comes from kOptions, while the paragraphs around it are plain text, so a changed
// limit or rule has to be changed there by hand. No arg() is applied to the text, so that %s and
// the percent signs stand as written; adding a placeholder would change that.
QString CliHelpText()
{
    return QStringLiteral(
               "Usage: plenwick-cli [OPTIONS] FOLDER\n"
               "  or:  plenwick-cli verify [OPTIONS] MANIFEST [FOLDER]\n"
               "  or:  plenwick-cli merge-manifests [-o OUT] MANIFEST...\n"
               "Fills FOLDER with generated files (a relative FOLDER is taken from the current\n"
               "folder). The folder is created with its parents when it does not exist.\n"
               "'verify' checks the files a manifest names (see plenwick-cli verify --help):\n"
               "the digest decides; exit 4 for a bad file, 2 for a manifest that names none\n"
               "(--strict: or holds a malformed line); it reads a pipe or '-' whole;\n"
               "'merge-manifests' joins the manifests of a job's shards into the job's one.\n"
               "\n"
               "Options:\n") +
           OptionHelpLines(std::span<const TOptionSpec>(kOptions), kHelpColumn) +
           QStringLiteral(
               "\n"
               "A long option may be shortened to any start of its name that no other option\n"
               "shares (--siz for --size), in every command.\n"
               "\n"
               "Only one of --size, --grow and --random may be given; without any, each file is\n"
               "1 MiB, or 1 UNIT when a --unit other than B is given. A SIZE is a number with\n"
               "an optional suffix: none or B for bytes (or the --unit), K M G T P E or KiB MiB\n"
               "GiB TiB PiB EiB for powers of 1024, KB MB GB TB PB EB for powers of 1000\n"
               "(case-insensitive). A fraction is allowed where the bytes come out whole\n"
               "(1.5KiB is 1536 bytes). The largest size is 9223372036854775807 bytes (8 EiB\n"
               "less one byte); the count is at most 2147483647. A file that exists under a\n"
               "generated name is replaced, unless --no-clobber is given (a link at the name is\n"
               "replaced itself, and a file with other names by a new file, so that what the\n"
               "other names hold is kept); a link or a file at the name of a folder the job\n"
               "makes below FOLDER is never passed through: its files fail. Two files of a job\n"
               "with the same name in one folder (a template without %s, equal sizes with\n"
               "--naming size, random names drawn alike, ordinals cut by the template), among\n"
               "all the shards' files, are refused before anything is made, unless\n"
               "--allow-same-names is given. Size names use '.' as the decimal symbol in every\n"
               "locale.\n"
               "\n"
               "--total SIZE goes with --size (as many files as it takes, the last one holding\n"
               "what remains) or with -n (each file total/N bytes, the last one what remains).\n"
               "--fill and --leave-free ask the free space of FOLDER's file system once, at the\n"
               "start, and tell it with the plan on stderr (and with --dry-run): the files are\n"
               "charged in whole blocks with room kept for their folder entries, so that df\n"
               "tells at most PCT % used after; the plan line gives the --size and --total\n"
               "that make the same files again, for verify. A file system that is past the\n"
               "target already gets nothing and exit status 0. --stdout (or FOLDER -) writes\n"
               "the bytes file 0 of the same options holds on disk and nothing else, to a\n"
               "pipe or a file, never a terminal (exit 2); a reader that leaves early ends the\n"
               "program by SIGPIPE, or, with SIGPIPE ignored, by \"write error: Broken pipe\"\n"
               "and exit status 1, as cat ends. A folder named - is given as ./-.\n"
               "\n"
               "With --shard each process makes its share of one job: give all of them the same\n"
               "options and --seed (a shard without --seed is refused). The counts, the\n"
               "progress and --dry-run are the shard's; the summary and the JSON lines name it,\n"
               "and its --manifest, which needs a name of its own for each shard, starts with\n"
               "the line \"# plenwick-cli shard K/N job ...\". Together the shards make the\n"
               "very files one run makes, and 'plenwick-cli merge-manifests' joins their\n"
               "manifests into the one that run writes.\n"
               "\n"
               "A --manifest FILE is a new name or a regular file, which it replaces; never a\n"
               "symbolic link, a folder, a device, a FIFO or a socket, one of the job's files or\n"
               "a name inside a folder the job makes. With --hash xxh128 no file name may hold\n"
               "a backslash, a line break or a carriage return (xxhsum does not read them\n"
               "escaped). FILE is written beside it under a temporary name (.FILE.plenwick-tmp-*,\n"
               "which the next run with the same FILE removes after a run killed half-way),\n"
               "synced, renamed to FILE only when whole, and its folder synced. Its first line,\n"
               "\"# plenwick-cli VERSION job count=... seed=... hash=...\", names the job: its\n"
               "seed and the options that shape its files as words key=value, so that\n"
               "'plenwick-cli verify FILE' alone tells where a bad file first differs\n"
               "(sha256sum -c passes over it, --strict too, as xxhsum -c does from 0.8.2;\n"
               "an older xxhsum counts it as one improperly formatted line, and exits 0\n"
               "without --strict).\n"
               "\n"
               "On a terminal a progress line shows the files and bytes done, the rate of the\n"
               "last seconds, the time left and the current file. Only the summary is printed\n"
               "on standard output, on a terminal or not; -v adds a line per file before it,\n"
               "--json a JSON line per file. The summary tells the seed of the run (give it to\n"
               "--seed to make the same files again; --dry-run tells it too) and, after a stop\n"
               "or a failure, the partial file left on disk. -q prints neither, and refuses\n"
               "--progress and -v; the manifest's first line keeps the seed.\n"
               "\n"
               "Exit status:\n"
               "  0    all files done\n"
               "  1    a file could not be made (its path and the reason are told), a file was\n"
               "       skipped (--no-clobber), the target cannot hold files, the output could\n"
               "       not be written (a full disk, a closed pipe: the job then stops after the\n"
               "       piece it is writing), or the manifest could not be written (none is left\n"
               "       at its name)\n"
               "  2    invalid input, files with the same name, a --manifest FILE that cannot\n"
               "       be one, --io uring where the kernel gives no io_uring or --direct where\n"
               "       the file system takes no direct I/O (nothing is touched)\n"
               "  3    not enough room: too little free space for the next file, or a write of a\n"
               "       file or of the manifest ran out of space, of inodes or of the user's\n"
               "       quota (with --dry-run: the files would not fit)\n"
               "  130  stopped by SIGINT, SIGTERM or SIGHUP (unless started ignoring it, as\n"
               "       under nohup), also before the job began and on --dry-run: the file being\n"
               "       written is closed after the piece of at most 20 MiB it is writing and\n"
               "       kept; a second signal ends the program at once\n"
               "\n"
               "Examples:\n"
               "  plenwick-cli --count 3 --size 1MiB --content letter:A /tmp/out\n"
               "      File0.txt, File1.txt, File2.txt, each 1 MiB of the letter A\n"
               "  plenwick-cli -n 10 --grow 1,2 -u KiB --naming size data\n"
               "      ten files of 1, 3, 5, ... KiB in ./data, named by their size\n"
               "  plenwick-cli -n 100 --random 1K,64K -c random-bytes --name 'blob_%s.bin' \\\n"
               "      --naming random --seed 42 --json /tmp/blobs\n"
               "      the same 100 random files every time, one JSON line per file\n"
               "  plenwick-cli -n 1000 --digits auto --dry-run /tmp/many\n"
               "      lists File000.txt to File999.txt and whether they fit; makes nothing\n"
               "  mpirun -n 4 plenwick-cli -n 1000000 --size 4K --seed 7 --shard auto "
               "/tmp/out\n"
               "      four processes make the million files together, a quarter each\n");
}

namespace {

// What the rules across options read besides the options themselves.
struct TParseContext
{
    // These two are references to the arguments of ParseCliArguments, so a context must not
    // outlive that call. The checks use them in place of the process's own folder and environment,
    // which lets ReadJobShape supply "/" and a caller supply its own values.
    const QString &sCurrentFolder;
    const QMap<QString, QString> &environment;
    QStringList aFolders; // the positional arguments
};

// One rule across options: the result that ends the parse (a refusal, or the usage), or nothing
// when the parse goes on. Some read what they checked into the options.
using TCrossCheck = std::optional<TCliParseResult> (*)(TParseState &, const TParseContext &);

std::optional<TCliParseResult> CheckOneSizeOption(TParseState &state, const TParseContext &)
{
    // Works on a copy without duplicates, so giving one option twice is no conflict and the
    // original list keeps its last entry for ReadSizes. It has to come before ReadSizeOption,
    // which looks at that last entry alone and would ignore the others.
    QStringList sizeOptions = state.aSizeOptions;
    sizeOptions.removeDuplicates();
    if (sizeOptions.size() > 1)
        return Failure(
            QStringLiteral("%1: %2 cannot be combined; give only one of them")
                .arg(QLatin1String(kCliProgramName), sizeOptions.join(QStringLiteral(" and "))));
    return std::nullopt;
}

std::optional<TCliParseResult> ReadSizeOption(TParseState &state, const TParseContext &)
{
    if (ReadSizes(state))
        return std::nullopt;
    // The list is not empty at this point: without a size option ReadSizes takes the default and
    // returns true.
    const QString option = state.aSizeOptions.last();
    const TOptionSpec *entry = nullptr;
    // Looks up the row to tell what the option expects. The names passed to KeepSizeText have to
    // match long names in kOptions, because entry is used below without a test for null.
    for (const TOptionSpec &candidate : kOptions)
        if (option == QStringLiteral("--") + QLatin1String(candidate.sLong))
            entry = &candidate;
    return Failure(InvalidValue(option, state.sSizeText, QLatin1String(entry->sExpected)));
}

std::optional<TCliParseResult> ReadDigits(TParseState &state, const TParseContext &)
{
    TJobSettings &settings = state.aOptions.aSettings;
    if (!state.iDigits)
        return std::nullopt;
    if (settings.iNaming != TNamingKind::Ordinal)
        return Failure(QStringLiteral("%1: --digits %2 needs ordinal names, not --naming %3")
                           .arg(QLatin1String(kCliProgramName), state.sDigitsText,
                                settings.iNaming == TNamingKind::SizeAppended
                                    ? QStringLiteral("size")
                                    : QStringLiteral("random")));
    // For "auto" the width is that of the last file's number, so 1000 files end at 999 and get 3
    // digits, and 0 files count as number 0 and get 1. This has to follow ReadTotal, which can
    // settle the count.
    settings.iOrdinalWidth = *state.iDigits > 0
                                 ? *state.iDigits
                                 : qint32(QString::number(qMax(settings.iCount - 1, 0)).size());
    return std::nullopt;
}

std::optional<TCliParseResult> CheckOneLayout(TParseState &state, const TParseContext &)
{
    // Removes duplicates in the state itself, so after this check the list holds one name at most
    // and ReadStdoutOperand can take its first entry as the layout given.
    state.aLayoutOptions.removeDuplicates();
    if (state.aLayoutOptions.size() > 1)
        return Failure(QStringLiteral("%1: --tree and --files-per-dir cannot be combined; give "
                                      "only one of them")
                           .arg(QLatin1String(kCliProgramName)));
    return std::nullopt;
}

std::optional<TCliParseResult> CheckContentShaping(TParseState &state, const TParseContext &)
{
    const TJobSettings &settings = state.aOptions.aSettings;
    const TAllocation allocation = state.aOptions.iAllocation;
    // These two allocations write no bytes, so the content can only be what unwritten space reads
    // as, which is zeros. The test needs the final content and allocation and so cannot sit in
    // either reader, where the order of the options would matter.
    if ((allocation == TAllocation::Sparse || allocation == TAllocation::Reserve) &&
        settings.iContent != TContentKind::Zero)
        return Failure(QStringLiteral("%1: --allocate %2 makes zero bytes only; give "
                                      "--content zero or another --allocate")
                           .arg(QLatin1String(kCliProgramName), allocation == TAllocation::Sparse
                                                                    ? QStringLiteral("sparse")
                                                                    : QStringLiteral("reserve")));
    if (state.bCompressible && settings.iContent != TContentKind::RandomBytes)
        return Failure(QStringLiteral("%1: --compressible and --dedupe shape random bytes; give "
                                      "--content random-bytes")
                           .arg(QLatin1String(kCliProgramName)));
    return std::nullopt;
}

std::optional<TCliParseResult> CheckNameTemplate(TParseState &state, const TParseContext &)
{
    if (!state.sNameText)
        return std::nullopt;
    const TJobSettings &settings = state.aOptions.aSettings;
    // Tries the template with sample parts instead of the names of the whole job, so the cost does
    // not grow with the count. A template such as "a/%s" fails on the first sample, and the
    // message shows the name it would make.
    for (const QString &part : SampleParts(settings)) {
        const QString name = FillNameTemplate(settings.sTemplate, part);
        if (IsRefusedFileName(name))
            return Failure(InvalidValue(
                QStringLiteral("--name"), *state.sNameText,
                QStringLiteral("it makes the file name %1, which is empty, . or .. or holds "
                               "a path delimiter")
                    .arg(Quoted(name))));
    }
    return std::nullopt;
}

std::optional<TCliParseResult> ReadShard(TParseState &state, const TParseContext &context)
{
    if (!state.aShard)
        return std::nullopt;
    TJobSettings &settings = state.aOptions.aSettings;
    if (state.aShard->bAuto) {
        // The count is passed on as an optional: set for "auto/N", empty for plain "auto", where
        // the environment has to supply it as well. When no shard is found, sWhy explains it in
        // the refusal.
        const TShardFound found = ShardFromEnvironment(context.environment, state.aShard->iCount);
        if (!found.aShard)
            return Failure(QStringLiteral("%1: --shard %2: %3")
                               .arg(QLatin1String(kCliProgramName), state.sShardText, found.sWhy));
        settings.aShard = *found.aShard;
    } else {
        // A shard given as K/N carries its count, so the optional is used without a test.
        // ParseShardText has to keep to that for requests that are not automatic.
        settings.aShard = {.iIndex = state.aShard->iIndex, .iCount = *state.aShard->iCount};
    }
    // Shards make the files of one job only from one seed.
    if (!state.aOptions.iSeed && settings.aShard.iCount > 1)
        return Failure(QStringLiteral("%1: --shard %2 needs --seed: every shard must make its "
                                      "files from the same seed")
                           .arg(QLatin1String(kCliProgramName), state.sShardText));
    return std::nullopt;
}

std::optional<TCliParseResult> CheckResume(TParseState &state, const TParseContext &)
{
    // A resumed set is made from the seed that made it; a kept file is whole, not merely there.
    if (state.aOptions.bResume && !state.aOptions.iSeed)
        return Failure(QStringLiteral("%1: --resume needs the --seed of the run it resumes (its "
                                      "summary tells it)")
                           .arg(QLatin1String(kCliProgramName)));
    // Tested after the seed, so a command that breaks both rules is told about the missing seed
    // first.
    if (state.aOptions.bResume && state.aOptions.bNoClobber)
        return Failure(QStringLiteral("%1: --resume and --no-clobber cannot be combined; --resume "
                                      "keeps the whole files and makes the others again")
                           .arg(QLatin1String(kCliProgramName)));
    return std::nullopt;
}

// -q: nothing on the output but JSON lines, so neither progress nor a line per file.
std::optional<TCliParseResult> CheckQuiet(TParseState &state, const TParseContext &)
{
    const TCliOptions &options = state.aOptions;
    if (options.bQuiet && options.bProgress)
        return Failure(QStringLiteral("%1: --quiet and --progress cannot be combined; --quiet "
                                      "shows no progress")
                           .arg(QLatin1String(kCliProgramName)));
    if (options.bQuiet && options.bVerbose)
        return Failure(QStringLiteral("%1: --quiet and --verbose cannot be combined; give only "
                                      "one of them")
                           .arg(QLatin1String(kCliProgramName)));
    return std::nullopt;
}

// --total: the count or the sizes follow from it and the one given.
std::optional<TCliParseResult> ReadTotal(TParseState &state, const TParseContext &)
{
    if (!state.sTotalText)
        return std::nullopt;
    const QString &text = *state.sTotalText;
    // Read here and not in ApplyTotal because a total without a suffix counts in the unit, which
    // may come later on the command line.
    const std::optional<qint64> total = ParseSize(text, state.iPlainUnit, false);
    if (!total)
        return Failure(InvalidValue(QStringLiteral("--total"), text, QLatin1String(kSizeExpected)));
    const QString program = QLatin1String(kCliProgramName);
    const bool bySize = state.aSizeOptions.contains(QLatin1String("--size"));
    if (!state.aSizeOptions.isEmpty() && !bySize)
        return Failure(QStringLiteral("%1: --total shares its bytes out in files of one size; it "
                                      "cannot be combined with %2")
                           .arg(program, state.aSizeOptions.last()));
    // The two are equal in just the wrong cases: both true when --size and -n are given, so
    // nothing is left to work out, and both false when neither is. bySize then picks the message.
    // --grow and --random were turned away above.
    if (bySize == state.bCountGiven)
        return Failure(bySize ? QStringLiteral("%1: --total, --size and -n cannot all be given; "
                                               "give --size or -n and the other follows")
                                    .arg(program)
                              : QStringLiteral("%1: --total needs --size (the count follows) or "
                                               "-n (the sizes follow)")
                                    .arg(program));
    TJobSettings &settings = state.aOptions.aSettings;
    // iFirst is already in bytes because ReadSizeOption runs before this check; in the other order
    // the share would be worked out from the default size.
    const std::optional<TSizeShare> share = bySize ? ShareByFileSize(*total, settings.aSizes.iFirst)
                                                   : ShareByCount(*total, settings.iCount);
    // By size there is no share when the files would hold nothing or would be too many for the
    // count, and the message tells the two apart by the file size. By count, the message names the
    // count of 0.
    if (!share)
        return Failure(
            bySize ? QStringLiteral("%1: --total %2 cannot be made of files of --size %3: %4")
                         .arg(program, text, state.sSizeText,
                              settings.aSizes.iFirst <= 0
                                  ? QStringLiteral("they hold nothing")
                                  : QStringLiteral("more than 2147483647 of them"))
                   : QStringLiteral("%1: --total %2 cannot be shared by -n 0 files")
                         .arg(program, text));
    ApplySizeShare(settings, *share);
    return std::nullopt;
}

// --fill and --leave-free: what they may go with, and their target.
std::optional<TCliParseResult> ReadFillTarget(TParseState &state, const TParseContext &)
{
    if (!state.sFillText && !state.sLeaveFreeText)
        return std::nullopt;
    const TCliOptions &options = state.aOptions;
    // When both are given the name is --fill, and the first refusal in the table is worded to
    // follow it: "--fill and --leave-free cannot be combined".
    const QString option =
        state.sFillText ? QStringLiteral("--fill") : QStringLiteral("--leave-free");
    const bool otherSizes =
        !state.aSizeOptions.isEmpty() && !state.aSizeOptions.contains(QLatin1String("--size"));
    // The table is read from the top and the first row that applies is the one told, so the order
    // decides which message a command with several conflicts gets. The texts continue a line that
    // starts with the option's name.
    const std::pair<bool, const char *> refusals[] = {
        {state.sFillText && state.sLeaveFreeText,
         "and --leave-free cannot be combined; give only one of them"},
        {state.bCountGiven, "finds the count itself; give --size without -n"},
        {state.sTotalText.has_value(), "finds the total itself; give --size without --total"},
        {otherSizes, "fills in files of one --size; --grow and --random cannot go with it"},
        {options.aSettings.aSizes.iFirst <= 0, "needs a --size above 0"},
        {options.iAllocation == TAllocation::Sparse,
         "needs files that take room, and --allocate sparse takes none"},
        {options.bResume, "plans from the free space it finds, which the first run changed; "
                          "resume with the --size and --total that run told"},
        {state.aShard.has_value(), "plans from the free space one process finds; give every "
                                   "shard the --size and --total one run tells"},
        {options.bStdout, "fills the file system of FOLDER; --stdout writes no file"},
    };
    for (const auto &[refused, why] : refusals)
        if (refused)
            return Failure(QStringLiteral("%1: %2 %3")
                               .arg(QLatin1String(kCliProgramName), option, QLatin1String(why)));
    TFillTarget target;
    // False when --digits was not given, as an empty optional does not equal 0. The count comes
    // from the fill plan, so "auto" is noted in the target in addition to the width ReadDigits
    // works out from the count known now.
    target.bAutoDigits = state.iDigits == 0;
    if (state.sFillText) {
        // Used without a test because ApplyFill has already refused a percentage that cannot be
        // read.
        target.iMillionths = *ParseFillPercent(*state.sFillText);
        target.sGiven = *state.sFillText;
    } else {
        const std::optional<qint64> leave =
            ParseSize(*state.sLeaveFreeText, state.iPlainUnit, false);
        if (!leave)
            return Failure(
                InvalidValue(option, *state.sLeaveFreeText, QLatin1String(kSizeExpected)));
        // Set in this branch only; for --fill the kind stays at the default of TFillTarget.
        target.iKind = TFillTarget::TKind::LeaveFree;
        target.iLeaveBytes = *leave;
        target.sGiven = *state.sLeaveFreeText;
    }
    state.aOptions.aFill = target;
    return std::nullopt;
}

// --stdout, or FOLDER -: one file's bytes to standard output, and what cannot go with it.
std::optional<TCliParseResult> ReadStdoutOperand(TParseState &state, const TParseContext &context)
{
    TCliOptions &options = state.aOptions;
    // Only a single operand "-" means standard output. "./-" is a folder of that name, and "-"
    // beside other operands goes on to ReadFolder, which refuses more than one folder.
    const bool dash = context.aFolders == QStringList{QStringLiteral("-")};
    const QString program = QLatin1String(kCliProgramName);
    if (options.bStdout && !context.aFolders.isEmpty() && !dash)
        return Failure(
            QStringLiteral("%1: --stdout writes to standard output; give no FOLDER").arg(program));
    // From here on both spellings are one option. ReadFolder comes next in the table and leaves
    // early when this is set, so "-" is not turned into a path.
    options.bStdout = options.bStdout || dash;
    if (!options.bStdout)
        return std::nullopt;
    // Covers -n 0 as well as larger counts; the default count of 1 passes without -n.
    if (options.aSettings.iCount != 1)
        return Failure(QStringLiteral("%1: --stdout writes one file; -n %2 cannot go with it")
                           .arg(program)
                           .arg(options.aSettings.iCount));
    // The last row serves the spelling "FOLDER -": ReadFillTarget runs earlier, when bStdout is
    // not yet set for it, and can refuse only the option --stdout itself. "--allocate write"
    // passes since it equals the default, while --fsync is refused with whatever word it was
    // given.
    const std::pair<bool, const char *> refusals[] = {
        {!state.sManifestText.isEmpty(), "--manifest"},
        {!state.aLayoutOptions.isEmpty(),
         state.aLayoutOptions.value(0).toLatin1() == "--tree" ? "--tree" : "--files-per-dir"},
        {options.iWriters > 1, "-j"},
        {state.aShard.has_value(), "--shard"},
        {options.bDryRun, "--dry-run"},
        {options.bResume, "--resume"},
        {options.bNoClobber, "--no-clobber"},
        {options.bJson, "--json (its lines would go into the bytes)"},
        {options.bProgress, "--progress"},
        {options.iAllocation != TAllocation::Write, "--allocate"},
        {options.iSync.has_value(), "--fsync"},
        {options.aIo.bDirect, "--direct"},
        {options.aFill.has_value(), "--fill or --leave-free"},
    };
    for (const auto &[refused, what] : refusals)
        if (refused)
            return Failure(QStringLiteral("%1: --stdout writes the bytes of one file and no file "
                                          "or folder; %2 cannot go with it")
                               .arg(program, QLatin1String(what)));
    return std::nullopt;
}

std::optional<TCliParseResult> ReadFolder(TParseState &state, const TParseContext &context)
{
    // A run to standard output has no folder, and without this return its missing operand would
    // bring up the usage text.
    if (state.aOptions.bStdout)
        return std::nullopt;
    const QStringList &folders = context.aFolders;
    if (folders.size() > 1) {
        QStringList quoted;
        for (const QString &folder : folders)
            quoted << Quoted(folder);
        return Failure(QStringLiteral("%1: only one FOLDER may be given, got %2")
                           .arg(QLatin1String(kCliProgramName), quoted.join(QStringLiteral(", "))));
    }
    // The folder is made absolute and plain ("a/./b/../c" is "a/c"), so that the paths shown
    // are the ones the folder is created under.
    // Nothing is made anywhere unasked: without a folder the usage is shown.
    if (folders.isEmpty()) {
        // A missing folder has a kind of its own, Usage, so that callers can tell it from a
        // refusal and show the text as it stands.
        TCliParseResult result;
        result.iKind = TCliParseKind::Usage;
        result.sText = CliUsageText();
        return result;
    }
    const QString &folder = folders.constFirst();
    // An empty word is most likely an unset variable; the current folder is named as ".".
    if (folder.isEmpty())
        return Failure(QStringLiteral("%1: FOLDER is empty; give '.' for the current folder")
                           .arg(QLatin1String(kCliProgramName)));
    // An empty current folder means that it could not be found. An absolute folder does not need
    // it, so only a relative one is refused.
    if (context.sCurrentFolder.isEmpty() && !QDir::isAbsolutePath(folder))
        return Failure(QStringLiteral("%1: the current folder cannot be found (was it deleted?); "
                                      "give FOLDER as an absolute path")
                           .arg(QLatin1String(kCliProgramName)));
    // An absolute folder is taken as it is, a relative one from the current folder: "data/../out"
    // in /home/u gives /home/u/out. The path is shortened as text, without following links.
    state.aOptions.aSettings.sFolder =
        QDir::cleanPath(QDir(context.sCurrentFolder).absoluteFilePath(folder));
    return std::nullopt;
}

std::optional<TCliParseResult> ReadManifestOption(TParseState &state, const TParseContext &context)
{
    if (state.sManifestText.isEmpty())
        return std::nullopt;
    if (context.sCurrentFolder.isEmpty() && !QDir::isAbsolutePath(state.sManifestText))
        return Failure(QStringLiteral("%1: the current folder cannot be found (was it "
                                      "deleted?); give --manifest as an absolute path")
                           .arg(QLatin1String(kCliProgramName)));
    // Relative names start from the current folder, not from the folder of the files.
    state.aOptions.sManifest =
        QDir::cleanPath(QDir(context.sCurrentFolder).absoluteFilePath(state.sManifestText));
    // The default hash is set only when a manifest is asked for, so outside this case an empty
    // iHash still tells that --hash was not given.
    if (!state.aOptions.iHash)
        state.aOptions.iHash = THashKind::Sha256;
    return std::nullopt;
}

// The rules across options, in the order their refusals are told: the first that ends the parse
// is the one told.
constexpr TCrossCheck kCrossChecks[] = {
    CheckOneSizeOption, ReadSizeOption,      ReadTotal,         ReadFillTarget,     ReadDigits,
    CheckOneLayout,     CheckContentShaping, CheckNameTemplate, ReadShard,          CheckResume,
    CheckQuiet,         ReadStdoutOperand,   ReadFolder,        ReadManifestOption,
};

} // namespace

// Works in three stages: split the arguments, apply the values one by one, then check the rules
// across them. Everything it needs comes in as parameters, and a refusal or a text to show ends it
// early, so only a result of kind Run carries filled options.
TCliParseResult ParseCliArguments(const QStringList &arguments, const QString &sCurrentFolder,
                                  const QMap<QString, QString> &environment)
{
    TOptionTableParser<TParseState> parser{std::span<const TOptionSpec>(kOptions)};
    parser.Parser().addPositionalArgument(QStringLiteral("FOLDER"),
                                          QStringLiteral("Target folder."));
    if (!parser.Parse(arguments, kCliProgramName)) {
        TCliParseResult refused = Failure(
            QStringLiteral("%1: %2").arg(QLatin1String(kCliProgramName), parser.ErrorText()));
        // Set only for arguments that could not be taken apart, such as an unknown option. Refused
        // values and broken rules already say what was expected.
        refused.bPointToHelp = true;
        return refused;
    }

    TParseState state;
    QString refusedValue;
    // Apply hands back the row whose reader returned false, with the text it was given. The
    // message uses the long name even if the short one was typed.
    if (const TOptionSpec *refused = parser.Apply(state, &refusedValue))
        return Failure(InvalidValue(QStringLiteral("--") + QLatin1String(refused->sLong),
                                    refusedValue, QLatin1String(refused->sExpected)));

    TCliParseResult result;
    // Looked at before the cross checks, so --help and --version work without a FOLDER and beside
    // options that conflict. Values were applied before this point, so a refused one ends the
    // parse first.
    if (state.bHelp) {
        result.iKind = TCliParseKind::Help;
        result.sText = CliHelpText();
        return result;
    }
    if (state.bVersion) {
        result.iKind = TCliParseKind::Version;
        result.sText = CliVersionText() + QLatin1Char('\n');
        return result;
    }

    const TParseContext context{sCurrentFolder, environment, parser.PositionalArguments()};
    // The checks share and change one state, so their order is part of the logic: sizes before
    // totals, totals before digits, digits before names, and standard output before the folder.
    for (const TCrossCheck check : kCrossChecks) {
        if (std::optional<TCliParseResult> ended = check(state, context))
            return *ended;
    }

    result.iKind = TCliParseKind::Run;
    result.aOptions = state.aOptions;
    return result;
}

// Hands the shaping options to other commands with the names and help they have here, so that a
// command can accept them without a table of its own.
QList<QCommandLineOption> JobShapeOptions()
{
    QList<QCommandLineOption> options;
    for (const TOptionSpec &row : kOptions)
        if (ShapesFiles(row))
            options << ParserOption(row.cShort, row.sLong, row.sValueName, row.sHelp);
    return options;
}

// Follows the order of kOptions, not that of kShapeOptions, so these lines come in the same order
// as in the program's own help.
QString JobShapeHelpLines(int iHelpColumn)
{
    QString text;
    for (const TOptionSpec &row : kOptions)
        if (ShapesFiles(row))
            text += OptionHelpEntry(row.cShort, row.sLong, row.sValueName, row.sHelp, iHelpColumn);
    return text;
}

std::optional<TJobSettings> ReadJobShape(const QStringList &options, QString *sWhy)
{
    // Read as a run into the root folder would read them; the folder plays no part in the files.
    const TCliParseResult parsed =
        ParseCliArguments(QStringList{QLatin1String(kCliProgramName)} + options +
                              QStringList{QStringLiteral("--"), QStringLiteral("/")},
                          QStringLiteral("/"));
    // Not only refusals end up here, since other kinds such as help carry no options either. The
    // text goes to sWhy without the program's name, because the calling command puts its own line
    // around it; sWhy must not be null.
    if (parsed.iKind != TCliParseKind::Run) {
        // The run's own line, without its "plenwick-cli: ".
        QString line = parsed.sText.trimmed();
        const QString prefix = QLatin1String(kCliProgramName) + QStringLiteral(": ");
        if (line.startsWith(prefix))
            line = line.mid(prefix.size());
        *sWhy = line;
        return std::nullopt;
    }
    // A run without a seed is valid by itself, but its files cannot be made again or compared, so
    // here the seed is required.
    if (!parsed.aOptions.iSeed) {
        *sWhy = QStringLiteral("the options of the run need its --seed, which tells its files (the "
                               "run's summary shows it)");
        return std::nullopt;
    }
    TJobSettings settings = parsed.aOptions.aSettings;
    // Parsing leaves the seed in the options only. It is copied into both seeds of the settings,
    // as the settings are all that the caller receives.
    settings.iFileStreamSeed = *parsed.aOptions.iSeed;
    settings.iRandomBytesSeed = *parsed.aOptions.iSeed;
    return settings;
}

QString UnreadableArgumentError(const QList<QByteArray> &rawArguments)
{
    for (const QByteArray &raw : rawArguments) {
        // An argument is readable when decoding and encoding it again gives the same bytes. Where
        // the bytes change, the program would work with another name than the one typed, so the
        // first such argument is told.
        if (QFile::encodeName(QFile::decodeName(raw)) == raw)
            continue;
        // Shown with every byte outside printable ASCII escaped, as the shell would take it back.
        QString shown;
        for (const char byte : raw) {
            // Converted to unsigned first, because char may be signed and a byte such as 0xE9
            // would then be negative. It is shown as \xe9, always with two digits.
            const uchar code = uchar(byte);
            if (code >= 0x20 && code < 0x7F)
                shown += QLatin1Char(byte);
            else
                shown += QStringLiteral("\\x%1").arg(code, 2, 16, QLatin1Char('0'));
        }
        return QStringLiteral("%1: argument '%2' is not valid text in the file-name encoding "
                              "(UTF-8)")
            .arg(QLatin1String(kCliProgramName), shown);
    }
    // An empty text means that all arguments can be read.
    return QString();
}

QString CurrentFolder()
{
    // QDir::currentPath() cannot say that the folder is gone; getcwd() can.
    std::vector<char> buffer(4096);
    // Tries again with twice the room while getcwd() reports that the path does not fit. The last
    // attempt has 2 MiB, since a buffer of exactly 1 MiB is still doubled.
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size()) != nullptr)
            return QFile::decodeName(buffer.data());
        // ERANGE alone means too little room. Other errors, such as a deleted folder, give an
        // empty text, which ReadFolder and ReadManifestOption take as a folder that cannot be
        // found. errno has to be read before another call can change it.
        if (errno != ERANGE || buffer.size() > (1u << 20))
            return QString();
        buffer.resize(buffer.size() * 2);
    }
}
