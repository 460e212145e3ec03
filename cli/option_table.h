#pragma once

// A command's options as one table: how each is spelt, what it takes, its help, and how its
// value reads into the state the command's parse keeps. The table drives the parser, the reading
// of the values and the help's option lines.

#include "cli/exit_status.h"
#include "cli/option_spelling.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>
#include <span>
#include <vector>

// One option of a command.
template <typename TState> struct TOptionRow
{
    char cShort; // 0 when there is none
    const char *sLong;
    const char *sValueName; // nullptr for an option without a value
    const char *sHelp;      // "\n" starts a continuation line
    const char *sExpected;  // what a valid value looks like, for the error line
    bool (*aApply)(const QString &value, TState &state);
};

// The reading of an option without a value that turns a flag of the state on; Path leads to it
// member by member (&TState::aOptions, &TOptions::bJson).
template <typename TState, auto... Path> bool SetFlag(const QString &, TState &state)
{
    (state.*....*Path) = true;
    return true;
}

// The help of one option: "-x, --long VALUE" in a column iHelpColumn wide, then its help; the
// help's continuation lines start at that column.
QString OptionHelpEntry(char cShort, const char *sLong, const char *sValueName, const char *sHelp,
                        int iHelpColumn);

// Exit statuses the commands share: output that could not be written, and a bad option or
// argument.
inline constexpr int kCommandOutputFailed = ExitCode(TExitStatus::Failed);
inline constexpr int kCommandUsage = ExitCode(TExitStatus::Usage);

// Starts a command once its arguments are read: a refusal (bRefused) goes to stderr with
// sText and false comes back, for the caller to exit kCommandUsage; otherwise a reader that goes
// away is from then on told by a failed write (EPIPE), not a signal.
bool BeginCommand(bool bRefused, const QString &sText);

// Flushes stdout; when that fails, tells "sPrefix: write error: REASON" on stderr and returns
// false.
bool FlushCommandOutput(const QString &sPrefix);

// How the messages of the command word sWord start: "plenwick-cli sWord".
QString CommandPrefix(const char *sWord);

// The one line a command refuses its arguments with: "plenwick-cli sWord: sLine (see
// plenwick-cli sWord --help)".
QString CommandUsageError(const char *sWord, const QString &sLine);

// The lines a command refuses an option it cannot read with, as coreutils tell them:
// "plenwick-cli sWord: sLine", then "Try 'plenwick-cli sWord --help' for more information."
QString CommandSpellingError(const char *sWord, const QString &sLine);

// The line after a refusal that points to a command's help: "Try 'sCommand --help' for more
// information."
QString TryHelpLine(const QString &sCommand);

// A value as messages show it: in single quotes.
QString QuotedValue(const QString &sValue);

// The system's text for an errno value.
QString SystemErrorText(int error);

// The option as the parser takes it.
QCommandLineOption ParserOption(char cShort, const char *sLong, const char *sValueName,
                                const char *sHelp);

// Every option's help, in the table's order.
template <typename TState>
QString OptionHelpLines(std::span<const TOptionRow<TState>> rows, int iHelpColumn)
{
    QString text;
    for (const TOptionRow<TState> &row : rows)
        text += OptionHelpEntry(row.cShort, row.sLong, row.sValueName, row.sHelp, iHelpColumn);
    return text;
}

// A parser for the table's options: short options may be run together (-qN), options may
// follow the positional arguments and a long option may be shortened to a prefix that names it
// alone (OptionSpelling's rules).
template <typename TState> class TOptionTableParser
{
public:
    explicit TOptionTableParser(std::span<const TOptionRow<TState>> rows) : aRows(rows)
    {
        aParser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
        aParser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
        aOptions.reserve(rows.size());
        for (const TOptionRow<TState> &row : rows) {
            aOptions.push_back(ParserOption(row.cShort, row.sLong, row.sValueName, row.sHelp));
            AddSpellings(aOptions.back());
            aParser.addOption(aOptions.back());
        }
    }

    QCommandLineParser &Parser() { return aParser; }

    // Takes option too, beside the table's.
    void AddOption(const QCommandLineOption &option)
    {
        AddSpellings(option);
        aParser.addOption(option);
    }

    // Reads the arguments (arguments[0] is the program or the command's word, sWord when there
    // are none). False when they cannot be read: ErrorText() tells why, as getopt_long would.
    bool Parse(const QStringList &arguments, const char *sWord)
    {
        const TSpelledArguments spelled = SpellOutOptions(
            arguments.isEmpty() ? QStringList{QLatin1String(sWord)} : arguments, aSpellings);
        if (spelled.sRefusal) {
            sRefusal = *spelled.sRefusal;
            return false;
        }
        return aParser.parse(spelled.aArguments);
    }

    QString ErrorText() const { return sRefusal.isEmpty() ? aParser.errorText() : sRefusal; }
    QStringList PositionalArguments() const { return aParser.positionalArguments(); }

    // Reads each option given into state, each once, in the table's order; a repeated option
    // counts with its last value. The first option whose value is refused, with that value in
    // *sValue; nullptr when every one was taken.
    const TOptionRow<TState> *Apply(TState &state, QString *sValue) const
    {
        for (size_t i = 0; i < aOptions.size(); ++i) {
            const TOptionRow<TState> &row = aRows[i];
            if (!aParser.isSet(aOptions[i]))
                continue;
            const QString value =
                row.sValueName != nullptr ? aParser.values(aOptions[i]).constLast() : QString();
            if (!row.aApply(value, state)) {
                *sValue = value;
                return &row;
            }
        }
        return nullptr;
    }

private:
    void AddSpellings(const QCommandLineOption &option)
    {
        for (const TOptionSpelling &spelling : SpellingsOf(option))
            aSpellings.push_back(spelling);
    }

    std::span<const TOptionRow<TState>> aRows;
    QCommandLineParser aParser;
    std::vector<QCommandLineOption> aOptions;
    std::vector<TOptionSpelling> aSpellings;
    QString sRefusal;
};

// What the options of a command beside the job found: its options, and whether --help was
// given.
template <typename TOptions> struct TCommandState
{
    TOptions aOptions{};
    bool bHelp = false;
};

// The --help row that ends a command's table.
template <typename TOptions>
constexpr TOptionRow<TCommandState<TOptions>> kCommandHelpRow = {
    'h',         "help", nullptr,
    "this text", "",     SetFlag<TCommandState<TOptions>, &TCommandState<TOptions>::bHelp>};

// The column where the help of a command's options begins.
constexpr int kCommandHelpColumn = 22;

enum class TCommandParseKind
{
    Run,
    Help,
    Error
};

// What a command's arguments say: run with the options, show the help, or refuse them.
template <typename TOptions> struct TCommandParseResult
{
    TCommandParseKind iKind = TCommandParseKind::Error;
    TOptions aOptions{};
    // The help text, or the error: one line, or two when an option is misspelt (the second
    // points to the help)
    QString sText;
};

// The refusal of a command's arguments, told by the line sLine.
template <typename TOptions>
TCommandParseResult<TOptions> CommandFailure(const char *sWord, const QString &sLine)
{
    TCommandParseResult<TOptions> result;
    result.sText = CommandUsageError(sWord, sLine);
    return result;
}

// Reads the arguments of the command word sWord (arguments[0] is that word) with its table, and
// the arguments that are no options into *positional: the help when asked for (HelpText's), the
// error as CommandUsageError makes it (CommandSpellingError's for an option it cannot read), or
// Run with the options read so far. The options of passOn are taken too, for another reading:
// each one given goes into *passedOn as "--long", or as "--long=VALUE" with its last value when
// it takes one.
template <typename TOptions>
TCommandParseResult<TOptions>
ReadCommandArguments(std::span<const TOptionRow<TCommandState<TOptions>>> rows,
                     const QStringList &arguments, const char *sWord, QString (*HelpText)(),
                     QStringList *positional, std::span<const QCommandLineOption> passOn = {},
                     QStringList *passedOn = nullptr)
{
    TCommandParseResult<TOptions> result;
    TOptionTableParser<TCommandState<TOptions>> parser{rows};
    for (const QCommandLineOption &option : passOn)
        parser.AddOption(option);
    if (!parser.Parse(arguments, sWord)) {
        result.sText = CommandSpellingError(sWord, parser.ErrorText());
        return result;
    }
    TCommandState<TOptions> state;
    QString value;
    if (const TOptionRow<TCommandState<TOptions>> *refused = parser.Apply(state, &value)) {
        QString line = QStringLiteral("invalid value for --%1: %2")
                           .arg(QLatin1String(refused->sLong), QuotedValue(value));
        if (*refused->sExpected != '\0')
            line += QStringLiteral(" (%1)").arg(QLatin1String(refused->sExpected));
        result.sText = CommandUsageError(sWord, line);
        return result;
    }
    if (state.bHelp) {
        result.iKind = TCommandParseKind::Help;
        result.sText = HelpText();
        return result;
    }
    result.iKind = TCommandParseKind::Run;
    result.aOptions = state.aOptions;
    *positional = parser.PositionalArguments();
    for (const QCommandLineOption &option : passOn) {
        if (passedOn == nullptr || !parser.Parser().isSet(option))
            continue;
        QString given = QStringLiteral("--") + option.names().constLast();
        if (!option.valueName().isEmpty())
            given += QLatin1Char('=') + parser.Parser().values(option).constLast();
        *passedOn << given;
    }
    return result;
}
