// Options as GNU tools take them: a long option shortened to a prefix that names it alone, the
// getopt_long words for one that names none or several, a close name suggested, and the line
// that points to --help. In-process from a table for each command, then as a process.
#include "cli/cli_merge.h"
#include "cli/cli_options.h"
#include "cli/cli_verify.h"
#include "cli/option_spelling.h"
#include "tests/support/file_checks.h"
#include "tests/support/named_rows.h"
#include "tests/support/process_runner.h"

#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>

namespace {

// Pins down how options are read at several depths: the parser of the run, the parsers of verify
// and merge-manifests, the spelling and hint functions beneath, and at last the real program. Each
// table row holds either what an accepted line must yield or the exact refusal, and the test body
// picks its branch by which of the two is set. The run's parser is handed this path as the current
// folder, so a relative FOLDER is expected below it.
const QString kCurrent = QStringLiteral("/work/here");

// One command line of a run: the options it gives, or the one line it is refused with.
struct TSpellingCase
{
    const char *sName = "";
    QStringList aArguments;
    // Changes a default TCliOptions into the expected one, so a row names only what its options
    // alter.
    std::function<void(TCliOptions &)> aExpected = {}; // unset for a refused line
    const char *sError = "";                           // the whole refusal
    // False for an option that was recognised but whose value was refused.
    bool bPointToHelp = true;                          // the refusal is followed by the Try line
};

// The name is enough to find the row; the std::function in it has no readable form.
void PrintTo(const TSpellingCase &c, std::ostream *out)
{
    *out << c.sName;
}

class CliSpelling : public ::testing::TestWithParam<TSpellingCase>
{
};

TEST_P(CliSpelling, TakesTheOptionOrRefusesItAsGetoptLongWould)
{
    const TSpellingCase &c = GetParam();
    // The program's name goes first, as in argv, and the parser gets the current folder as an
    // argument instead of asking the system.
    const TCliParseResult result =
        ParseCliArguments(QStringList{QStringLiteral("plenwick-cli")} + c.aArguments, kCurrent);
    // An empty std::function counts as false, which marks the row as a refusal.
    if (c.aExpected) {
        ASSERT_EQ(result.iKind, TCliParseKind::Run) << result.sText.toStdString();
        TCliOptions expected;
        // The rows that run give "out" as FOLDER, except the one for "--", so it is set here once.
        expected.aSettings.sFolder = kCurrent + QStringLiteral("/out");
        // Called after the folder is set, so a row can replace it: after "--" the word --siz is
        // the folder, and /work/here/--siz is expected.
        c.aExpected(expected);
        // The whole structure is compared, so an option that changes a setting it should leave
        // alone fails the row as well.
        EXPECT_EQ(result.aOptions, expected);
        return;
    }
    ASSERT_EQ(result.iKind, TCliParseKind::Error) << result.sText.toStdString();
    // The text is the refusal alone; whether the Try line follows is told by the flag below.
    EXPECT_EQ(result.sText, QString::fromUtf8(c.sError));
    EXPECT_EQ(result.bPointToHelp, c.bPointToHelp);
}

// A prefix counts when one long name alone begins with it: --siz can only be --size, while --nam
// begins both --name and --naming and is refused. Messages about a recognised option use its whole
// name, so --siz without a value complains of '--size'. Messages about an unknown or ambiguous one
// repeat what was typed, cut before the equals sign: --seeed=3 is told as '--seeed'.
const TSpellingCase kSpellingCases[] = {
    {.sName = "PrefixOfOne",
     .aArguments = {"--siz", "2K", "--js", "out"},
     .aExpected =
         [](TCliOptions &o) {
             // 2K is 2 times 1024.
             o.aSettings.aSizes.iFirst = 2048;
             o.bJson = true;
         }},
    {.sName = "PrefixWithValueAfterEquals",
     .aArguments = {"--cou=4", "--cont=letters", "out"},
     .aExpected =
         [](TCliOptions &o) {
             o.aSettings.iCount = 4;
             o.aSettings.iContent = TContentKind::RandomLetters;
         }},
    {.sName = "PrefixOfAFlagAfterTheFolder",
     .aArguments = {"out", "--no-clob"},
     .aExpected = [](TCliOptions &o) { o.bNoClobber = true; }},
    // --name and --naming share their start: typed whole, --name is itself.
    {.sName = "WholeNameSharingItsStart",
     .aArguments = {"--name", "x%s", "out"},
     .aExpected = [](TCliOptions &o) { o.aSettings.sTemplate = QStringLiteral("x%s"); }},
    {.sName = "ExactNameWithValueAfterEquals",
     .aArguments = {"--name=y%s", "--namin=size", "out"},
     .aExpected =
         [](TCliOptions &o) {
             // --name is a whole name and wins at once. --namin is longer than --name, so --naming
             // is the one name it can begin.
             o.aSettings.sTemplate = QStringLiteral("y%s");
             o.aSettings.iNaming = TNamingKind::SizeAppended;
         }},
    {.sName = "AmbiguousPrefix",
     .aArguments = {"--nam", "x", "out"},
     .sError = "plenwick-cli: option '--nam' is ambiguous; possibilities: '--name' '--naming'"},
    {.sName = "AmbiguousPrefixWithValueAfterEquals",
     .aArguments = {"--nam=x", "out"},
     .sError = "plenwick-cli: option '--nam' is ambiguous; possibilities: '--name' '--naming'"},
    // A value that follows its option is the value, whatever it looks like.
    {.sName = "ValueThatLooksLikeAnOption",
     .aArguments = {"--name", "--js", "out"},
     .aExpected = [](TCliOptions &o) { o.aSettings.sTemplate = QStringLiteral("--js"); }},
    {.sName = "ShortOptionsRunTogether",
     .aArguments = {"-qn3", "out"},
     .aExpected =
         [](TCliOptions &o) {
             // In -qn3 the q takes no value, so reading goes on to n, which takes the rest of the
             // word, 3, as its value.
             o.bQuiet = true;
             o.aSettings.iCount = 3;
         }},
    // After "--" every word is an operand.
    {.sName = "DoubleDashEndsOptions",
     .aArguments = {"--", "--siz"},
     .aExpected =
         [](TCliOptions &o) { o.aSettings.sFolder = kCurrent + QStringLiteral("/--siz"); }},
    {.sName = "UnknownFarFromEveryName",
     .aArguments = {"--frobnicate", "out"},
     .sError = "plenwick-cli: unrecognized option '--frobnicate'"},
    {.sName = "UnknownOneLetterOff",
     .aArguments = {"--sise", "1K", "out"},
     .sError = "plenwick-cli: unrecognized option '--sise'; did you mean --size?"},
    {.sName = "UnknownTwoLettersSwapped",
     .aArguments = {"--jsno", "out"},
     .sError = "plenwick-cli: unrecognized option '--jsno'; did you mean --json?"},
    {.sName = "UnknownWithValueAfterEquals",
     .aArguments = {"--seeed=3", "out"},
     .sError = "plenwick-cli: unrecognized option '--seeed'; did you mean --seed?"},
    {.sName = "UnknownShort",
     .aArguments = {"-x", "out"},
     .sError = "plenwick-cli: invalid option -- 'x'"},
    {.sName = "UnknownShortAmongOthers",
     .aArguments = {"-qz", "out"},
     .sError = "plenwick-cli: invalid option -- 'z'"},
    {.sName = "PrefixWithoutItsValue",
     .aArguments = {"out", "--siz"},
     .sError = "plenwick-cli: option '--size' requires an argument"},
    {.sName = "ShortWithoutItsValue",
     .aArguments = {"out", "-n"},
     .sError = "plenwick-cli: option requires an argument -- 'n'"},
    {.sName = "ValueForAFlag",
     .aArguments = {"--js=1", "out"},
     .sError = "plenwick-cli: option '--json' doesn't allow an argument"},
    // A value the option refuses is told as before, without the pointer to --help.
    {.sName = "RefusedValueOfAPrefix",
     .aArguments = {"--fsy=often", "out"},
     .sError = "plenwick-cli: invalid value for --fsync: 'often' (none, end or file)",
     .bPointToHelp = false},
};

// TRowName names each test after its row. GoogleTest wants such names unique within a suite and
// made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, CliSpelling, ::testing::ValuesIn(kSpellingCases), TRowName());

// Without FOLDER the run says so as coreutils do, after any option given.
TEST(CliSpellingOperand, AMissingFolderIsToldWithThePointerToHelp)
{
    // The second list shows that valid shortened options before the gap do not change the message.
    for (const QStringList &arguments :
         {QStringList{"plenwick-cli"}, QStringList{"plenwick-cli", "--cou", "3", "--js"}}) {
        const TCliParseResult result = ParseCliArguments(arguments, kCurrent);
        // A missing folder has a kind of its own, not Error, and its text already holds the Try
        // line and the closing newline.
        EXPECT_EQ(result.iKind, TCliParseKind::Usage) << arguments.join(' ').toStdString();
        EXPECT_EQ(result.sText,
                  QStringLiteral("plenwick-cli: missing FOLDER operand\n"
                                 "Try 'plenwick-cli --help' for more information.\n"));
    }
}

// The commands beside the run take their options the same way; a refusal names the command.
struct TCommandSpellingCase
{
    const char *sName = "";
    QStringList aArguments; // the command's word first
    // Unlike the run's refusals above, this text includes the Try line, since these parsers return
    // both in one string.
    const char *sError = "";
    // Set for a line that must be accepted. It gets the arguments and parses them itself, because
    // the two commands return different result types and the row needs one signature for both.
    std::function<bool(const QStringList &arguments)> aRuns = {};
};

void PrintTo(const TCommandSpellingCase &c, std::ostream *out)
{
    *out << c.sName;
}

class CliCommandSpelling : public ::testing::TestWithParam<TCommandSpellingCase>
{
};

// The error text of the command's parse, or empty when it runs.
QString CommandError(const QStringList &arguments)
{
    // The first word picks the parser, so the list must not be empty, and a word other than verify
    // goes to the merge parser.
    if (arguments.constFirst() == QLatin1String("verify")) {
        const TVerifyParseResult result = ParseVerifyArguments(arguments);
        // Empty stands for every kind but Error, so a test that expects a run must also look at
        // the parsed options.
        return result.iKind == TVerifyParseKind::Error ? result.sText : QString();
    }
    const TMergeParseResult result = ParseMergeArguments(arguments);
    return result.iKind == TMergeParseKind::Error ? result.sText : QString();
}

TEST_P(CliCommandSpelling, TakesTheOptionOrRefusesIt)
{
    const TCommandSpellingCase &c = GetParam();
    if (c.aRuns) {
        EXPECT_TRUE(CommandError(c.aArguments).isEmpty())
            << CommandError(c.aArguments).toStdString();
        // No error alone would also fit a result that is not a run, so the row checks the values
        // it gave.
        EXPECT_TRUE(c.aRuns(c.aArguments));
        return;
    }
    // A line wrongly accepted gives an empty text here and fails against the expected refusal.
    EXPECT_EQ(CommandError(c.aArguments), QString::fromUtf8(c.sError));
}

// --jo reaches --jobs because --json parts from it at the second letter, while --j begins both.
// --manifest is an option of the run but not of verify, and it is refused without a hint because
// no option of verify is close to it.
const TCommandSpellingCase kCommandSpellingCases[] = {
    {.sName = "VerifyPrefixes",
     .aArguments = {"verify", "--jo=3", "--verb", "--str", "M"},
     .aRuns =
         [](const QStringList &arguments) {
             const TVerifyOptions options = ParseVerifyArguments(arguments).aOptions;
             return options.iJobs == 3 && options.bVerbose && options.bStrict;
         }},
    // The run's options it takes for the files are shortened too.
    {.sName = "VerifyPrefixOfARunOption",
     .aArguments = {"verify", "--cou", "2", "--see=5", "M"},
     .aRuns =
         [](const QStringList &arguments) {
             const TVerifyOptions options = ParseVerifyArguments(arguments).aOptions;
             // aJob is optional, so it is tested before it is read. The shortened --see must
             // arrive as the seed of the file streams.
             return options.aJob && options.aJob->iCount == 2 && options.aJob->iFileStreamSeed == 5;
         }},
    {.sName = "VerifyAmbiguous",
     .aArguments = {"verify", "--j", "M"},
     .sError = "plenwick-cli verify: option '--j' is ambiguous; possibilities: '--jobs' '--json'\n"
               "Try 'plenwick-cli verify --help' for more information."},
    {.sName = "VerifyUnknown",
     .aArguments = {"verify", "--manifest=X", "M"},
     .sError = "plenwick-cli verify: unrecognized option '--manifest'\n"
               "Try 'plenwick-cli verify --help' for more information."},
    {.sName = "VerifyUnknownClose",
     .aArguments = {"verify", "--stirct", "M"},
     .sError = "plenwick-cli verify: unrecognized option '--stirct'; did you mean --strict?\n"
               "Try 'plenwick-cli verify --help' for more information."},
    {.sName = "MergePrefix",
     .aArguments = {"merge-manifests", "--out=all", "a", "b"},
     .aRuns =
         [](const QStringList &arguments) {
             // --out is completed to --output, and the value after the equals sign is kept.
             return ParseMergeArguments(arguments).aOptions.sOutput == QLatin1String("all");
         }},
    {.sName = "MergeWithoutItsValue",
     .aArguments = {"merge-manifests", "a", "--out"},
     .sError = "plenwick-cli merge-manifests: option '--output' requires an argument\n"
               "Try 'plenwick-cli merge-manifests --help' for more information."},
};

INSTANTIATE_TEST_SUITE_P(Table, CliCommandSpelling, ::testing::ValuesIn(kCommandSpellingCases),
                         TRowName());

// The spelling out itself, on options of which one begins another, as no command has yet.
struct TSpellOutCase
{
    const char *sName = "";
    QStringList aArguments = {}; // after the program's name
    // This list decides the branch in the test, so a row that expects success must hold at least
    // one word.
    QStringList aSpelled = {};   // empty for a refusal
    const char *sRefusal = "";
};

void PrintTo(const TSpellOutCase &c, std::ostream *out)
{
    *out << c.sName;
}

class CliSpellOut : public ::testing::TestWithParam<TSpellOutCase>
{
};

TEST_P(CliSpellOut, SpellsEachOptionWholeOrRefusesIt)
{
    const TSpellOutCase &c = GetParam();
    // Here "size" is itself the start of "size-all", so a whole name has to win over a longer one,
    // and "seed" shares its first letter with both. An empty cShort means the option has no short
    // letter.
    const TOptionSpelling options[] = {
        {.cShort = QLatin1Char('s'), .sLong = "size", .bTakesValue = true},
        {.cShort = {}, .sLong = "size-all", .bTakesValue = false},
        {.cShort = {}, .sLong = "seed", .bTakesValue = true},
    };
    // The first word is the program's name. It is passed through untouched, which is why it is put
    // in front of the expected list too.
    const TSpelledArguments spelled =
        SpellOutOptions(QStringList{QStringLiteral("p")} + c.aArguments, options);
    if (c.aSpelled.isEmpty()) {
        // The refusal is an optional string, so this fails when there is none as well as when the
        // words differ.
        EXPECT_EQ(spelled.sRefusal, QString::fromUtf8(c.sRefusal));
        return;
    }
    EXPECT_EQ(spelled.sRefusal, std::nullopt);
    EXPECT_EQ(spelled.aArguments, QStringList{QStringLiteral("p")} + c.aSpelled);
}

// --size- is longer than --size and so can only begin --size-all, while --siz begins both. In the
// row of values, --se becomes --seed and takes --frob as its value, then -s takes --siz, so
// neither is expanded or refused. The empty name in --=1 would begin every option, yet it is
// expected as unrecognized, not as ambiguous.
const TSpellOutCase kSpellOutCases[] = {
    {.sName = "WholeNameWinsOverTheLongerOne",
     .aArguments = {"--size", "1", "F"},
     .aSpelled = {"--size", "1", "F"}},
    {.sName = "WholeNameWithValueAfterEquals",
     .aArguments = {"--size=2"},
     .aSpelled = {"--size=2"}},
    {.sName = "PrefixOfTheLongerOnly", .aArguments = {"--size-"}, .aSpelled = {"--size-all"}},
    {.sName = "PrefixOfBoth",
     .aArguments = {"--siz", "1"},
     .sRefusal = "option '--siz' is ambiguous; possibilities: '--size' '--size-all'"},
    {.sName = "PrefixWithValueAfterEquals", .aArguments = {"--se=3"}, .aSpelled = {"--seed=3"}},
    {.sName = "ValueTakenAsItIs",
     .aArguments = {"--se", "--frob", "-s", "--siz", "F"},
     .aSpelled = {"--seed", "--frob", "-s", "--siz", "F"}},
    {.sName = "ShortWithItsValueJoined", .aArguments = {"-s5", "F"}, .aSpelled = {"-s5", "F"}},
    {.sName = "OperandsAfterDoubleDash",
     .aArguments = {"F", "--", "--x", "-y"},
     .aSpelled = {"F", "--", "--x", "-y"}},
    {.sName = "DashAloneIsAnOperand", .aArguments = {"-"}, .aSpelled = {"-"}},
    {.sName = "EmptyName", .aArguments = {"--=1"}, .sRefusal = "unrecognized option '--'"},
};

INSTANTIATE_TEST_SUITE_P(Table, CliSpellOut, ::testing::ValuesIn(kSpellOutCases), TRowName());

// A slip is suggested only when it is close to a name: at most two edits, fewer than half of it.
TEST(CliSpellingHint, OnlyACloseNameIsSuggested)
{
    const TOptionSpelling options[] = {{.cShort = {}, .sLong = "size", .bTakesValue = true},
                                       {.cShort = {}, .sLong = "seed", .bTakesValue = true},
                                       {.cShort = {}, .sLong = "dry-run", .bTakesValue = false}};
    // sise is one replacement from size, and dyr-urn is two swaps from dry-run, the most allowed.
    // sz needs two letters added to become size; two is half of its four letters, not fewer, so
    // there is no hint. SIZE would be four replacements if case counted, so the row asks that it
    // does not.
    const struct
    {
        const char *sTyped;
        std::optional<QString> sClosest;
    } cases[] = {
        {"sise", QStringLiteral("size")},
        {"SIZE", QStringLiteral("size")},
        {"sede", QStringLiteral("seed")},
        {"dryrun", QStringLiteral("dry-run")},
        {"dyr-urn", QStringLiteral("dry-run")},
        {"sz", std::nullopt},
        {"x", std::nullopt},
        {"frobnicate", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ClosestLongOption(QString::fromUtf8(c.sTyped), options), c.sClosest) << c.sTyped;
    // Two letters are replaced and one is added.
    EXPECT_EQ(EditDistance(u"kitten", u"sitting"), 3);
    // Two neighbours that changed places are one edit, not two replacements. This keeps a slip
    // such as sede close enough to seed.
    EXPECT_EQ(EditDistance(u"ab", u"ba"), 1);
    EXPECT_EQ(EditDistance(u"", u"abc"), 3);
}

// As a process: the usage exit status and the lines on stderr, nothing made.
struct TSpellingRun
{
    const char *sName = "";
    QStringList aArguments;
    // The whole of stderr, line for line, with the Try line last.
    QStringList aErrorLines;
};

void PrintTo(const TSpellingRun &c, std::ostream *out)
{
    *out << c.sName;
}

class CliSpellingRun : public ::testing::TestWithParam<TSpellingRun>
{
};

TEST_P(CliSpellingRun, ExitsWithTheUsageStatusAndTellsWhy)
{
    const TSpellingRun &c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const TProcessRun run = RunCliProgram(c.aArguments, dir.path());
    ASSERT_TRUE(run.bFinished);
    // The same status is expected for an unknown, ambiguous or incomplete option and for a missing
    // folder, in the run and in both commands.
    EXPECT_EQ(run.iExitStatus, 2);
    // Refusals go to stderr, so a pipe reading the output gets nothing.
    EXPECT_TRUE(run.aOut.isEmpty()) << run.aOut.constData();
    EXPECT_EQ(TextLines(run.aErr), c.aErrorLines);
    // Some rows name the folder out, which must not have been made before the refusal.
    EXPECT_TRUE(EntriesBelow(dir.path()).isEmpty());
}

// The wording repeats rows of the tables above. What is new here is that the program prints the
// Try line after the refusal for the run and for the commands alike, though their parsers hand it
// over in different ways.
const TSpellingRun kSpellingRuns[] = {
    {.sName = "Unknown",
     .aArguments = {"--frobnicate", "out"},
     .aErrorLines = {"plenwick-cli: unrecognized option '--frobnicate'",
                     "Try 'plenwick-cli --help' for more information."}},
    {.sName = "UnknownClose",
     .aArguments = {"out", "--sise", "1K"},
     .aErrorLines = {"plenwick-cli: unrecognized option '--sise'; did you mean --size?",
                     "Try 'plenwick-cli --help' for more information."}},
    {.sName = "Ambiguous",
     .aArguments = {"--nam", "x", "out"},
     .aErrorLines = {"plenwick-cli: option '--nam' is ambiguous; possibilities: '--name' "
                     "'--naming'",
                     "Try 'plenwick-cli --help' for more information."}},
    {.sName = "MissingValue",
     .aArguments = {"out", "--count"},
     .aErrorLines = {"plenwick-cli: option '--count' requires an argument",
                     "Try 'plenwick-cli --help' for more information."}},
    {.sName = "MissingFolder",
     .aArguments = {"--cou", "2"},
     .aErrorLines = {"plenwick-cli: missing FOLDER operand",
                     "Try 'plenwick-cli --help' for more information."}},
    {.sName = "VerifyUnknown",
     .aArguments = {"verify", "--frobnicate", "M"},
     .aErrorLines = {"plenwick-cli verify: unrecognized option '--frobnicate'",
                     "Try 'plenwick-cli verify --help' for more information."}},
    {.sName = "MergeUnknown",
     .aArguments = {"merge-manifests", "--outptu=x", "M"},
     .aErrorLines = {"plenwick-cli merge-manifests: unrecognized option '--outptu'; did you "
                     "mean --output?",
                     "Try 'plenwick-cli merge-manifests --help' for more information."}},
};

INSTANTIATE_TEST_SUITE_P(Table, CliSpellingRun, ::testing::ValuesIn(kSpellingRuns), TRowName());

} // namespace
