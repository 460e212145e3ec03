#include "cli/option_spelling.h"

#include <algorithm>
#include <vector>

namespace {

using TOptions = std::span<const TOptionSpelling>;

// The option a long name typed in full or in part names, or the line that refuses it.
struct TLongMatch
{
    const TOptionSpelling *aOption = nullptr;
    std::optional<QString> sRefusal;
};

QString Unrecognized(const QString &sTyped, TOptions options)
{
    QString line = QStringLiteral("unrecognized option '--%1'").arg(sTyped);
    if (const std::optional<QString> close = ClosestLongOption(sTyped, options))
        line += QStringLiteral("; did you mean --%1?").arg(*close);
    return line;
}

TLongMatch MatchLong(const QString &sTyped, TOptions options)
{
    if (sTyped.isEmpty())
        return {.aOption = nullptr, .sRefusal = Unrecognized(sTyped, options)};
    // A name typed whole is that option, even when it begins a longer one.
    for (const TOptionSpelling &option : options)
        if (option.sLong == sTyped)
            return {.aOption = &option, .sRefusal = std::nullopt};
    QStringList names;
    const TOptionSpelling *found = nullptr;
    for (const TOptionSpelling &option : options) {
        if (!option.sLong.startsWith(sTyped) || names.contains(option.sLong))
            continue;
        names << option.sLong;
        found = &option;
    }
    if (names.size() == 1)
        return {.aOption = found, .sRefusal = std::nullopt};
    if (names.isEmpty())
        return {.aOption = nullptr, .sRefusal = Unrecognized(sTyped, options)};
    QString line = QStringLiteral("option '--%1' is ambiguous; possibilities:").arg(sTyped);
    for (const QString &name : names)
        line += QStringLiteral(" '--%1'").arg(name);
    return {.aOption = nullptr, .sRefusal = line};
}

// Reads the long option at arguments[*i] into spelled, spelt whole, and its value when it takes
// one; *i ends on the last argument read.
std::optional<QString> SpellLong(const QStringList &arguments, qsizetype *i, TOptions options,
                                 QStringList &spelled)
{
    const QString &argument = arguments.at(*i);
    const qsizetype equals = argument.indexOf(QLatin1Char('='));
    const QString typed = argument.mid(2, equals < 0 ? -1 : equals - 2);
    const TLongMatch match = MatchLong(typed, options);
    if (match.sRefusal)
        return match.sRefusal;
    const QString whole = QStringLiteral("--") + match.aOption->sLong;
    if (equals >= 0) {
        if (!match.aOption->bTakesValue)
            return QStringLiteral("option '%1' doesn't allow an argument").arg(whole);
        spelled << whole + argument.mid(equals);
        return std::nullopt;
    }
    spelled << whole;
    if (!match.aOption->bTakesValue)
        return std::nullopt;
    if (*i + 1 >= arguments.size())
        return QStringLiteral("option '%1' requires an argument").arg(whole);
    spelled << arguments.at(++*i);
    return std::nullopt;
}

const TOptionSpelling *FindShort(QChar letter, TOptions options)
{
    const auto found = std::find_if(options.begin(), options.end(), [letter](const auto &option) {
        return !option.cShort.isNull() && option.cShort == letter;
    });
    return found != options.end() ? &*found : nullptr;
}

// Reads the short options run together at arguments[*i] into spelled, as they are, and the
// value of the last when it takes one and nothing of the argument is left for it.
std::optional<QString> SpellShort(const QStringList &arguments, qsizetype *i, TOptions options,
                                  QStringList &spelled)
{
    const QString &argument = arguments.at(*i);
    spelled << argument;
    for (qsizetype k = 1; k < argument.size(); ++k) {
        const TOptionSpelling *option = FindShort(argument.at(k), options);
        if (option == nullptr)
            return QStringLiteral("invalid option -- '%1'").arg(argument.at(k));
        if (!option->bTakesValue)
            continue;
        // The rest of the argument is the value; without a rest, the next argument is.
        if (k + 1 < argument.size())
            return std::nullopt;
        if (*i + 1 >= arguments.size())
            return QStringLiteral("option requires an argument -- '%1'").arg(argument.at(k));
        spelled << arguments.at(++*i);
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

std::vector<TOptionSpelling> SpellingsOf(const QCommandLineOption &option)
{
    std::vector<TOptionSpelling> spellings;
    const bool takesValue = !option.valueName().isEmpty();
    for (const QString &name : option.names()) {
        if (name.size() == 1)
            spellings.push_back({.cShort = name.at(0), .sLong = {}, .bTakesValue = takesValue});
        else
            spellings.push_back({.cShort = {}, .sLong = name, .bTakesValue = takesValue});
    }
    return spellings;
}

TSpelledArguments SpellOutOptions(const QStringList &arguments, TOptions options)
{
    TSpelledArguments result;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (i == 0 || argument.size() < 2 || !argument.startsWith(QLatin1Char('-'))) {
            result.aArguments << argument;
            continue;
        }
        if (argument == QLatin1String("--")) {
            result.aArguments << arguments.mid(i);
            break;
        }
        result.sRefusal = argument.startsWith(QLatin1String("--"))
                              ? SpellLong(arguments, &i, options, result.aArguments)
                              : SpellShort(arguments, &i, options, result.aArguments);
        if (result.sRefusal)
            return result;
    }
    return result;
}

std::optional<QString> ClosestLongOption(const QString &sTyped, TOptions options)
{
    const QString typed = sTyped.toLower();
    std::optional<QString> closest;
    int best = 3;
    for (const TOptionSpelling &option : options) {
        if (option.sLong.isEmpty())
            continue;
        const int distance = EditDistance(typed, option.sLong);
        if (distance < best && qsizetype(distance) * 2 < option.sLong.size()) {
            best = distance;
            closest = option.sLong;
        }
    }
    return closest;
}

int EditDistance(QStringView a, QStringView b)
{
    // Three rows of the table of distances between the prefixes of a and of b.
    const qsizetype width = b.size() + 1;
    std::vector<int> before(size_t(width), 0);
    std::vector<int> last(size_t(width), 0);
    std::vector<int> row(size_t(width), 0);
    for (qsizetype j = 0; j < width; ++j)
        last[size_t(j)] = int(j);
    for (qsizetype i = 1; i <= a.size(); ++i) {
        row[0] = int(i);
        for (qsizetype j = 1; j < width; ++j) {
            const int cost = a.at(i - 1) == b.at(j - 1) ? 0 : 1;
            int distance =
                std::min({last[size_t(j)] + 1, row[size_t(j - 1)] + 1, last[size_t(j - 1)] + cost});
            if (i > 1 && j > 1 && a.at(i - 1) == b.at(j - 2) && a.at(i - 2) == b.at(j - 1))
                distance = std::min(distance, before[size_t(j - 2)] + 1);
            row[size_t(j)] = distance;
        }
        std::swap(before, last);
        std::swap(last, row);
    }
    return last[size_t(width - 1)];
}
