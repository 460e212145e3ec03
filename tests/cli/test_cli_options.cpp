// The command line: help, version, every invalid value, and the options that shape the output.
#include "tests/support/file_checks.h"
#include "tests/support/named_rows.h"
#include "tests/support/process_runner.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <ostream>

namespace {

// Runs the command-line program as a child process and checks its exit status, both of its output
// streams and the files it leaves on disk. Tests work in a fresh QTemporaryDir given to the
// process as its working folder, so relative paths land there and EntriesBelow can show that
// nothing was made. Tables of rows feed the parameterized suites, with the row naming the test and
// PrintTo showing it in failures. In each test bFinished is asserted before the other results of
// the run are read. The statuses expected are 0 for success, 2 for refused arguments and 3 for a
// job that finds no room.
TEST(CliCommandLine, VersionPrintsTheVersionAndTouchesNothing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const TProcessRun run = RunCliProgram({QStringLiteral("--version")}, dir.path());
    ASSERT_TRUE(run.bFinished);
    EXPECT_EQ(run.iExitStatus, 0);
    // As coreutils put it: what it is, who holds the copyright, the licence, no warranty.
    EXPECT_EQ(run.aOut,
              QByteArray("plenwick-cli (Plenwick) " PLENWICK_VERSION "\n"
                         "Copyright (C) 2026 Plenwick developers.\n"
                         "License MIT: <https://opensource.org/license/mit>.\n"
                         "This is free software: you are free to change and redistribute it.\n"
                         "There is NO WARRANTY, to the extent permitted by law.\n"));
    // A plain request for information leaves the error stream empty, so a script that watches
    // stderr sees no noise.
    EXPECT_TRUE(run.aErr.isEmpty());
    EXPECT_TRUE(EntriesBelow(dir.path()).isEmpty());
}

// A spelling of a flag, named for its test.
struct TFlag
{
    const char *sName = "";
    const char *sFlag = "";
};

// GoogleTest finds PrintTo by argument-dependent lookup, so it must stay in the namespace of its
// type. Without it a failing row would be shown as the raw bytes of the struct.
void PrintTo(const TFlag &flag, std::ostream *out)
{
    *out << flag.sFlag;
}

class CliHelp : public ::testing::TestWithParam<TFlag>
{
};

// Runs the program once per spelling of the flag and searches its standard output for every option
// name, so an option dropped from the help text fails here by name.
TEST_P(CliHelp, NamesEveryOptionAndShowsExamples)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString flag = QString::fromLatin1(GetParam().sFlag);
    // A folder is passed next to the flag on purpose. Help has to win over the job: status 0, and
    // no "target" folder afterwards.
    const TProcessRun run = RunCliProgram({flag, QStringLiteral("target")}, dir.path());
    ASSERT_TRUE(run.bFinished);
    EXPECT_EQ(run.iExitStatus, 0) << flag.toStdString();
    const QString text = QString::fromUtf8(run.aOut);
    // The short options are searched with their comma because the bare form would be found inside
    // a long one: "-n" is part of "--name" and "-c" is part of "--count". The last two entries ask
    // for a section of examples and for at least one example that starts with --count.
    for (const char *option : {"--count",   "-n,",
                               "--size",    "--grow",
                               "--random",  "--unit",
                               "-u,",       "--content",
                               "-c,",       "--name",
                               "--naming",  "--seed",
                               "--json",    "--quiet",
                               "-q,",       "--progress",
                               "--help",    "--version",
                               "letter:X",  "random-bytes",
                               "Examples:", "plenwick-cli --count"})
        EXPECT_TRUE(text.contains(QLatin1String(option))) << flag.toStdString() << " " << option;
    EXPECT_TRUE(EntriesBelow(dir.path()).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Flags, CliHelp,
                         ::testing::Values(TFlag{.sName = "Long", .sFlag = "--help"},
                                           TFlag{.sName = "Short", .sFlag = "-h"}),
                         TRowName());

// A refused command line with the two pieces of text its error line must contain. Several rows sit
// right at a limit: 2147483648 is one above the largest 32-bit signed integer, 8EiB is 8 * 2^60 =
// 2^63 and so one above the largest qint64, and 18446744073709551616 is 2^64, one above the
// largest unsigned 64-bit number.
struct TBadInput
{
    const char *sName = "";
    QStringList aArguments{};
    // This is the long name even where the row uses the short one: "-n 0x10" must be reported as
    // --count and "-u" with an empty value as --unit. The row with a surplus operand has FOLDER
    // here.
    const char *sOption = ""; // what the error line must name
    // For a bad value this includes the single quotes, which make an empty value ('') or a stray
    // blank (' 5') visible in the message. For two options that exclude each other it holds the
    // name of the second option instead.
    const char *sValue = "";
};

void PrintTo(const TBadInput &bad, std::ostream *out)
{
    *out << bad.aArguments.join(QLatin1Char(' ')).toStdString();
}

// Each of these is refused with exit status 2, one error line that names the option and the
// value, and nothing on disk.
const TBadInput kBadInputs[] = {
    {.sName = "CountNegative",
     .aArguments = {"--count", "-1"},
     .sOption = "--count",
     .sValue = "'-1'"},
    {.sName = "CountLetters",
     .aArguments = {"--count", "abc"},
     .sOption = "--count",
     .sValue = "'abc'"},
    {.sName = "CountTooLarge",
     .aArguments = {"--count", "2147483648"},
     .sOption = "--count",
     .sValue = "'2147483648'"},
    {.sName = "CountFraction",
     .aArguments = {"--count", "1.5"},
     .sOption = "--count",
     .sValue = "'1.5'"},
    {.sName = "CountEmpty", .aArguments = {"--count", ""}, .sOption = "--count", .sValue = "''"},
    {.sName = "CountHexadecimal",
     .aArguments = {"-n", "0x10"},
     .sOption = "--count",
     .sValue = "'0x10'"},
    {.sName = "CountLeadingBlank",
     .aArguments = {"--count", " 5"},
     .sOption = "--count",
     .sValue = "' 5'"},
    {.sName = "SizeNegative",
     .aArguments = {"--size", "-1"},
     .sOption = "--size",
     .sValue = "'-1'"},
    {.sName = "SizeTooLarge",
     .aArguments = {"--size", "8EiB"},
     .sOption = "--size",
     .sValue = "'8EiB'"},
    {.sName = "SizeBeyond64Bits",
     .aArguments = {"--size", "99999999999999999999"},
     .sOption = "--size",
     .sValue = "'99999999999999999999'"},
    {.sName = "SizeWithUnknownSuffix",
     .aArguments = {"--size", "1q"},
     .sOption = "--size",
     .sValue = "'1q'"},
    {.sName = "SizeOfAFractionOfAByte",
     .aArguments = {"--size", "1.5B"},
     .sOption = "--size",
     .sValue = "'1.5B'"},
    {.sName = "SizeTrailingBlank",
     .aArguments = {"--size", "5 "},
     .sOption = "--size",
     .sValue = "'5 '"},
    {.sName = "GrowOneNumber", .aArguments = {"--grow", "1"}, .sOption = "--grow", .sValue = "'1'"},
    {.sName = "GrowThreeNumbers",
     .aArguments = {"--grow", "1,2,3"},
     .sOption = "--grow",
     .sValue = "'1,2,3'"},
    {.sName = "GrowLetter",
     .aArguments = {"--grow", "a,1"},
     .sOption = "--grow",
     .sValue = "'a,1'"},
    {.sName = "GrowNegativeStart",
     .aArguments = {"--grow", "-1,1"},
     .sOption = "--grow",
     .sValue = "'-1,1'"},
    {.sName = "GrowStepTooLarge",
     .aArguments = {"--grow", "1,8E"},
     .sOption = "--grow",
     .sValue = "'1,8E'"},
    {.sName = "GrowWithoutStep",
     .aArguments = {"--grow", "1,"},
     .sOption = "--grow",
     .sValue = "'1,'"},
    {.sName = "RandomOneNumber",
     .aArguments = {"--random", "1"},
     .sOption = "--random",
     .sValue = "'1'"},
    {.sName = "RandomLetter",
     .aArguments = {"--random", "x,2"},
     .sOption = "--random",
     .sValue = "'x,2'"},
    {.sName = "RandomNegativeLow",
     .aArguments = {"--random", "-1,5"},
     .sOption = "--random",
     .sValue = "'-1,5'"},
    {.sName = "RandomNegativeHigh",
     .aArguments = {"--random", "1,-5"},
     .sOption = "--random",
     .sValue = "'1,-5'"},
    {.sName = "UnitZettabytes",
     .aArguments = {"--unit", "ZB"},
     .sOption = "--unit",
     .sValue = "'ZB'"},
    {.sName = "UnitAsWord",
     .aArguments = {"--unit", "megabytes"},
     .sOption = "--unit",
     .sValue = "'megabytes'"},
    {.sName = "UnitEmpty", .aArguments = {"-u", ""}, .sOption = "--unit", .sValue = "''"},
    {.sName = "ContentUnknown",
     .aArguments = {"--content", "ones"},
     .sOption = "--content",
     .sValue = "'ones'"},
    {.sName = "ContentDigit",
     .aArguments = {"--content", "letter:1"},
     .sOption = "--content",
     .sValue = "'letter:1'"},
    {.sName = "ContentTwoLetters",
     .aArguments = {"--content", "letter:AB"},
     .sOption = "--content",
     .sValue = "'letter:AB'"},
    {.sName = "ContentNoLetter",
     .aArguments = {"--content", "letter:"},
     .sOption = "--content",
     .sValue = "'letter:'"},
    {.sName = "ContentLetterBeyondAscii",
     .aArguments = {"--content", "letter:\u00e9"},
     .sOption = "--content",
     .sValue = "'letter:\u00e9'"},
    {.sName = "ContentBlank",
     .aArguments = {"-c", "letter: "},
     .sOption = "--content",
     .sValue = "'letter: '"},
    {.sName = "NameWithFolder",
     .aArguments = {"--name", "a/%s"},
     .sOption = "--name",
     .sValue = "'a/%s'"},
    {.sName = "NameEmpty",
     .aArguments = {"--name", "%.0s"},
     .sOption = "--name",
     .sValue = "'%.0s'"},
    {.sName = "NameDotDot", .aArguments = {"--name", ".."}, .sOption = "--name", .sValue = "'..'"},
    {.sName = "NameAboveFolder",
     .aArguments = {"--name", "../%s"},
     .sOption = "--name",
     .sValue = "'../%s'"},
    {.sName = "NameDotWithRandomNaming",
     .aArguments = {"--name", ".%.0s", "--naming", "random"},
     .sOption = "--name",
     .sValue = "'.%.0s'"},
    {.sName = "NameWithFolderAndSizeNaming",
     .aArguments = {"--naming", "size", "--name", "%s/x"},
     .sOption = "--name",
     .sValue = "'%s/x'"},
    {.sName = "NamingUnknown",
     .aArguments = {"--naming", "alphabetical"},
     .sOption = "--naming",
     .sValue = "'alphabetical'"},
    {.sName = "SeedNegative",
     .aArguments = {"--seed", "-1"},
     .sOption = "--seed",
     .sValue = "'-1'"},
    {.sName = "SeedLetters",
     .aArguments = {"--seed", "abc"},
     .sOption = "--seed",
     .sValue = "'abc'"},
    {.sName = "SeedBeyond64Bits",
     .aArguments = {"--seed", "18446744073709551616"},
     .sOption = "--seed",
     .sValue = "'18446744073709551616'"},
    {.sName = "SizeWithRandom",
     .aArguments = {"--size", "1", "--random", "1,2"},
     .sOption = "--size",
     .sValue = "--random"},
    {.sName = "GrowWithRandom",
     .aArguments = {"--grow", "1,1", "--random", "1,2"},
     .sOption = "--grow",
     .sValue = "--random"},
    {.sName = "SecondFolder",
     .aArguments = {"second-folder"},
     .sOption = "FOLDER",
     .sValue = "'second-folder'"},
};

class CliBadInput : public ::testing::TestWithParam<TBadInput>
{
};

// Each row must fail in the same way, whichever option is at fault: status 2, silence on standard
// output, a single line on the error stream and an untouched disk. A new kind of bad value
// therefore needs only a new row in kBadInputs.
TEST_P(CliBadInput, IsRefusedWithOneLineAndNothingTouched)
{
    const TBadInput &bad = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The folder comes first, so that an option left without its value stays so.
    QStringList arguments{QStringLiteral("target/deeper")};
    // The leading folder also makes the SecondFolder row work: "target/deeper" takes the place of
    // FOLDER, so "second-folder" is the operand too many.
    arguments << bad.aArguments;
    // The joined command line is streamed into every check, so a failure can be repeated by hand
    // from the message alone.
    const std::string label = arguments.join(QLatin1Char(' ')).toStdString();

    const TProcessRun run = RunCliProgram(arguments, dir.path());
    ASSERT_TRUE(run.bFinished) << label;
    EXPECT_EQ(run.iExitStatus, 2) << label;
    // Standard output must stay empty, since a caller that reads results from it must not take an
    // error text for data.
    EXPECT_TRUE(run.aOut.isEmpty()) << label;
    const QStringList lines = TextLines(run.aErr);
    // This has to be an ASSERT: the checks below use lines.at(0), which is not allowed on an empty
    // list.
    ASSERT_EQ(lines.size(), 1) << label << "\n" << run.aErr.constData();
    EXPECT_TRUE(lines.at(0).startsWith(QLatin1String("plenwick-cli: "))) << label;
    EXPECT_TRUE(lines.at(0).contains(QString::fromUtf8(bad.sOption))) << label;
    EXPECT_TRUE(lines.at(0).contains(QString::fromUtf8(bad.sValue))) << label;
    // Neither "target" nor "target/deeper" may exist, which shows that the arguments are judged
    // before any folder is made.
    EXPECT_TRUE(EntriesBelow(dir.path()).isEmpty()) << label;
}

INSTANTIATE_TEST_SUITE_P(Table, CliBadInput, ::testing::ValuesIn(kBadInputs), TRowName());

// The unit of --size, by every accepted spelling, read from the size the job asks for.
struct TUnitSpelling
{
    // The spelling serves twice: as the argument of --unit and, through the lambda of the
    // instantiation, as the test's name.
    const char *sUnit = "";
    // Bytes per unit. The rows fill this struct by position, as in {"KiB", 1024}, so the order of
    // the two fields matters.
    qint64 iMultiplier = 1;
};

void PrintTo(const TUnitSpelling &unit, std::ostream *out)
{
    *out << unit.sUnit;
}

class CliUnit : public ::testing::TestWithParam<TUnitSpelling>
{
};

// Checks the multiplier in the JSON line of the file and, where the size is small enough to write,
// on the file itself. For "MiB" that is 3 * 1048576 = 3145728 bytes on disk.
TEST_P(CliUnit, SpellingGivesItsMultiplier)
{
    const TUnitSpelling &unit = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Sizes in GiB are checked on a size no disk can hold: the job asks for it, finds no
    // room and writes nothing.
    const bool huge = unit.iMultiplier >= 1000000000;
    // 2147483647 is the largest 32-bit signed integer. Even with GiB the product stays inside
    // qint64: (2^31 - 1) * 2^30 is about 2.3e18, while the limit is about 9.2e18. The smaller
    // units use 3, which keeps the files quick to write.
    const qint64 count = huge ? 2147483647 : 3;
    const TProcessRun run =
        RunCliProgram({QStringLiteral("--size"), QString::number(count), QStringLiteral("--unit"),
                       QLatin1String(unit.sUnit), QStringLiteral("--json"), QStringLiteral("out")},
                      dir.path());
    ASSERT_TRUE(run.bFinished) << unit.sUnit;
    // Status 3 is the answer to a job that was understood but could not be carried out, as opposed
    // to status 2 for arguments that are refused.
    EXPECT_EQ(run.iExitStatus, huge ? 3 : 0) << unit.sUnit;
    const QList<QJsonObject> lines = JsonLines(run.aOut);
    // One line for the file and one for the run. The file gets its line even when it could not be
    // written, which is what lets the huge sizes be checked at all.
    ASSERT_EQ(lines.size(), 2) << unit.sUnit;
    // toInteger gives 0 when the field is missing or is not a number, and no expected size here is
    // 0, so such a line fails too.
    EXPECT_EQ(lines.at(0).value(QStringLiteral("size")).toInteger(), count * unit.iMultiplier)
        << unit.sUnit;
    if (!huge) {
        EXPECT_EQ(QFileInfo(dir.filePath(QStringLiteral("out/File0.txt"))).size(),
                  count * unit.iMultiplier)
            << unit.sUnit;
    } else {
        EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("out/File0.txt"))));
    }
}

// Each spelling names its own test: the names differ in case where the spellings do.
INSTANTIATE_TEST_SUITE_P(
    Spellings, CliUnit,
    ::testing::Values(TUnitSpelling{"B", 1}, TUnitSpelling{"b", 1}, TUnitSpelling{"bytes", 1},
                      TUnitSpelling{"BYTES", 1}, TUnitSpelling{"KiB", 1024},
                      TUnitSpelling{"kib", 1024}, TUnitSpelling{"K", 1024},
                      TUnitSpelling{"KB", 1000}, TUnitSpelling{"kB", 1000},
                      TUnitSpelling{"MiB", 1048576}, TUnitSpelling{"M", 1048576},
                      TUnitSpelling{"MB", 1000000}, TUnitSpelling{"mb", 1000000},
                      TUnitSpelling{"GiB", 1073741824}, TUnitSpelling{"GB", 1000000000},
                      TUnitSpelling{"gib", 1073741824}),
    [](const ::testing::TestParamInfo<TUnitSpelling> &param) {
        // GoogleTest wants parameter names that are unique and made of letters and digits. A row
        // that repeats a spelling, or one with a blank or punctuation in it, would stop the test
        // program at startup.
        return std::string(param.param.sUnit);
    });

// Follows a growing job from the command line to the JSON output and then to the disk, so that the
// sizes announced, the bytes reported as written and the real file sizes must all agree.
TEST(CliCommandLine, JsonLinesDescribeEveryFileAndTheRun)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const TProcessRun run =
        RunCliProgram({QStringLiteral("-n"), QStringLiteral("4"), QStringLiteral("--grow"),
                       QStringLiteral("1,2"), QStringLiteral("-u"), QStringLiteral("KiB"),
                       QStringLiteral("--json"), QStringLiteral("out")},
                      dir.path());
    ASSERT_TRUE(run.bFinished);
    EXPECT_EQ(run.iExitStatus, 0);
    EXPECT_TRUE(run.aErr.isEmpty()) << run.aErr.constData();
    const QList<QJsonObject> lines = JsonLines(run.aOut);
    // Four lines for the files, in the order of their numbers, then the summary as the last line.
    ASSERT_EQ(lines.size(), 5);

    const QString folder = dir.filePath(QStringLiteral("out"));
    // "--grow 1,2" starts at 1 and adds 2 for each file, counted in the unit: 1, 3, 5 and 7 KiB.
    // The last one is (1 + 3 * 2) * 1024 = 7168.
    const qint64 sizes[] = {1024, 3072, 5120, 7168};
    for (int i = 0; i < 4; ++i) {
        const QJsonObject &line = lines.at(i);
        const QString name = QStringLiteral("File%1.txt").arg(i);
        EXPECT_EQ(line.value(QStringLiteral("name")).toString(), name);
        EXPECT_EQ(line.value(QStringLiteral("path")).toString(), folder + QLatin1Char('/') + name);
        // Qt reports any JSON number as a double, whole numbers included. This check rules out a
        // size written as a string.
        EXPECT_TRUE(line.value(QStringLiteral("size")).isDouble());
        EXPECT_EQ(line.value(QStringLiteral("size")).toInteger(), sizes[i]);
        EXPECT_EQ(line.value(QStringLiteral("bytes_written")).toInteger(), sizes[i]);
        EXPECT_EQ(line.value(QStringLiteral("status")).toString(), QStringLiteral("done"));
        EXPECT_EQ(QFileInfo(folder + QLatin1Char('/') + name).size(), sizes[i]);
    }
    const QJsonObject &summary = lines.at(4);
    EXPECT_EQ(summary.value(QStringLiteral("files_done")).toInteger(), 4);
    EXPECT_EQ(summary.value(QStringLiteral("files_total")).toInteger(), 4);
    // The sum of the four sizes: (1 + 3 + 5 + 7) * 1024 = 16384.
    EXPECT_EQ(summary.value(QStringLiteral("bytes_written")).toInteger(), 16384);
    ASSERT_TRUE(summary.value(QStringLiteral("seconds")).isDouble());
    EXPECT_GE(summary.value(QStringLiteral("seconds")).toDouble(), 0.0);
    EXPECT_EQ(summary.value(QStringLiteral("status")).toString(), QStringLiteral("done"));
    // The status in the summary must match the one the process ended with, so a reader of the JSON
    // need not ask the shell for it.
    EXPECT_EQ(summary.value(QStringLiteral("exit_status")).toInteger(), 0);
}

// The output is captured here and does not go to a terminal, so the program writes plain lines
// that can be kept in a log. The live line of a terminal has its own test at the end.
TEST(CliCommandLine, WithoutTerminalOneLinePerFileAndASummary)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const TProcessRun run = RunCliProgram(
        {QStringLiteral("-n"), QStringLiteral("2"), QStringLiteral("--size"), QStringLiteral("3"),
         QStringLiteral("-u"), QStringLiteral("KiB"), QStringLiteral("out")},
        dir.path());
    ASSERT_TRUE(run.bFinished);
    EXPECT_EQ(run.iExitStatus, 0);
    EXPECT_TRUE(run.aErr.isEmpty()) << run.aErr.constData();
    const QStringList lines = TextLines(run.aOut);
    ASSERT_EQ(lines.size(), 3) << run.aOut.constData();
    EXPECT_EQ(lines.at(0), QStringLiteral("File0.txt  3.00 KiB  Done"));
    EXPECT_EQ(lines.at(1), QStringLiteral("File1.txt  3.00 KiB  Done"));
    // Only the start of the summary is compared, because the time taken differs from run to run.
    // The total is 2 * 3.00 KiB = 6.00 KiB.
    EXPECT_TRUE(
        lines.at(2).startsWith(QStringLiteral("Done: 2 of 2 files done, 6.00 KiB written in ")))
        << lines.at(2).toStdString();
}

// A fixture of its own keeps the flags apart. GoogleTest runs every TEST_P of a fixture with every
// row given to it, so sharing CliHelp would run the quiet test with --help as well.
class CliQuiet : public ::testing::TestWithParam<TFlag>
{
};

TEST_P(CliQuiet, PrintsNothingButStillWrites)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const TProcessRun run =
        RunCliProgram({QString::fromLatin1(GetParam().sFlag), QStringLiteral("-n"),
                       QStringLiteral("2"), QStringLiteral("--size"), QStringLiteral("1"),
                       QStringLiteral("-u"), QStringLiteral("B"), QStringLiteral("out")},
                      dir.path());
    ASSERT_TRUE(run.bFinished);
    EXPECT_EQ(run.iExitStatus, 0);
    EXPECT_TRUE(run.aOut.isEmpty()) << run.aOut.constData();
    EXPECT_TRUE(run.aErr.isEmpty()) << run.aErr.constData();
    // The extra parentheses around the expected list are required: the preprocessor does not treat
    // braces as grouping and would split the macro's arguments at the comma between the two names.
    EXPECT_EQ(FileNames(dir.filePath(QStringLiteral("out"))),
              (QStringList{QStringLiteral("File0.txt"), QStringLiteral("File1.txt")}));
}

INSTANTIATE_TEST_SUITE_P(Flags, CliQuiet,
                         ::testing::Values(TFlag{.sName = "Short", .sFlag = "-q"},
                                           TFlag{.sName = "Long", .sFlag = "--quiet"}),
                         TRowName());

struct TFolderCase
{
    const char *sName = "";
    // A list and not a single string, since "--" and the folder after it must reach the program as
    // two arguments.
    QStringList aFolderArguments{};
    const char *sExpectedFolder = ""; // relative to the working folder
};

void PrintTo(const TFolderCase &folderCase, std::ostream *out)
{
    *out << folderCase.aFolderArguments.join(QLatin1Char(' ')).toStdString();
}

class CliFolder : public ::testing::TestWithParam<TFolderCase>
{
};

// Compares the folder the program chose with the expected one in two ways: by the file found on
// disk and by the path shown in the JSON line, which is the reason for --json.
TEST_P(CliFolder, IsTheCurrentOneOrResolvedFromIt)
{
    const TFolderCase &folderCase = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // No --count is given, so the run makes a single file, and the JSON has two lines: the file
    // and the summary.
    QStringList arguments{QStringLiteral("--size"), QStringLiteral("4"), QStringLiteral("-u"),
                          QStringLiteral("B"), QStringLiteral("--json")};
    // The folder arguments go last because "--" ends the options: whatever followed it would be
    // taken as an operand. That is also how "-dash" can be a folder name.
    arguments << folderCase.aFolderArguments;
    const TProcessRun run = RunCliProgram(arguments, dir.path());
    const std::string label = arguments.join(QLatin1Char(' ')).toStdString();
    ASSERT_TRUE(run.bFinished) << label;
    EXPECT_EQ(run.iExitStatus, 0) << label << run.aErr.constData();
    // cleanPath removes what joining the parts leaves behind. For the row "." the joined path ends
    // in "/./File0.txt" and becomes "/File0.txt" directly below the temporary folder.
    const QString expected = QDir::cleanPath(
        dir.filePath(QLatin1String(folderCase.sExpectedFolder)) + QStringLiteral("/File0.txt"));
    // QFileInfo gives size 0 for a file that does not exist, so a size of 4 proves that the file
    // is there as well.
    EXPECT_EQ(QFileInfo(expected).size(), 4) << label;
    const QList<QJsonObject> lines = JsonLines(run.aOut);
    ASSERT_EQ(lines.size(), 2) << label;
    // The path shown is absolute and names the same file.
    const QString shown = lines.at(0).value(QStringLiteral("path")).toString();
    EXPECT_TRUE(QDir::isAbsolutePath(shown)) << shown.toStdString();
    // An exact comparison of text: dots and doubled slashes must be gone from the path shown, so
    // "./x/../y/" has to appear as the folder y.
    EXPECT_EQ(shown, expected) << label;
}

INSTANTIATE_TEST_SUITE_P(
    Table, CliFolder,
    ::testing::Values(
        TFolderCase{.sName = "Dot", .aFolderArguments = {"."}, .sExpectedFolder = "."},
        TFolderCase{.sName = "Relative", .aFolderArguments = {"a/b/c"}, .sExpectedFolder = "a/b/c"},
        TFolderCase{.sName = "AfterDoubleDash",
                    .aFolderArguments = {"--", "-dash"},
                    .sExpectedFolder = "-dash"},
        TFolderCase{
            .sName = "DotsResolved", .aFolderArguments = {"./x/../y/"}, .sExpectedFolder = "y"}),
    TRowName());

// In a current folder that is gone, a relative FOLDER has nothing to stand on: the program
// refuses it instead of writing under "/", while an absolute FOLDER still works; an omitted one
// only gets the usage.
struct TGoneFolderCase
{
    const char *sName = "";
    const char *sFolder = ""; // "" none; "@" stands for a name of this run's own
    bool bAbsolute = false;   // sFolder is below the test's temporary folder
    int iExitStatus = 0;
};

void PrintTo(const TGoneFolderCase &c, std::ostream *out)
{
    *out << c.sName;
}

class CliGoneFolder : public ::testing::TestWithParam<TGoneFolderCase>
{
};

// A shell enters a folder, removes it and only then starts the program, which so begins with a
// current folder that no longer exists. The test then looks both at the answer and at the places
// under "/" where a wrongly resolved path would end up.
TEST_P(CliGoneFolder, IsNeverGuessed)
{
    const TGoneFolderCase &c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The process id makes the name this run's own. The checks under "/" look outside the
    // temporary folder, where a fixed name could have been left by something else.
    const QString unique =
        QStringLiteral("plenwick-gone-%1").arg(QCoreApplication::applicationPid());
    // The "@" is replaced only in relative folders: "./@" becomes, for process 1234,
    // "./plenwick-gone-1234". An omitted folder stays empty, and the code below tells the cases
    // apart by that.
    const QString folderArgument = c.bAbsolute
                                       ? dir.filePath(QLatin1String(c.sFolder))
                                       : QString::fromLatin1(c.sFolder).replace(u'@', unique);
    // The && chain starts the program only if every step before it worked, and exec lets it
    // replace the shell, so the status seen is its own. Both values go into one arg() call, which
    // fills the places in a single pass and leaves the %s for the program. The folder brings its
    // own quotes; with none, %2 vanishes altogether and does not turn into an empty argument.
    const QString script =
        QStringLiteral("mkdir gone && cd gone && rmdir ../gone && exec \"$0\" -n 1 --size 3 "
                       "-u B --name '%1-%s.txt' %2")
            .arg(unique,
                 folderArgument.isEmpty() ? QString() : QStringLiteral("'%1'").arg(folderArgument));
    const TProcessRun run = RunCliFromShell(script, dir.path(), 60000);
    const std::string label = folderArgument.toStdString();
    ASSERT_TRUE(run.bFinished) << label;
    EXPECT_EQ(run.iExitStatus, c.iExitStatus) << label << run.aErr.constData();
    // Two ways of ending up in the root are ruled out: the file itself placed directly under "/",
    // and in the next check the relative folder created there.
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/%1-0.txt").arg(unique))) << label;
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/") + unique)) << label;
    if (folderArgument.isEmpty()) {
        // value(0) gives an empty string if there is no line, so no size check is needed. Only the
        // first line is compared because the usage comes with it.
        EXPECT_EQ(TextLines(run.aErr).value(0),
                  QStringLiteral("plenwick-cli: missing FOLDER operand"))
            << label;
    } else if (c.iExitStatus == 2) {
        // The whole list is compared, so a second line on the error stream would fail the test
        // too.
        EXPECT_EQ(TextLines(run.aErr),
                  QStringList{QStringLiteral(
                      "plenwick-cli: the current folder cannot be found (was it deleted?); "
                      "give FOLDER as an absolute path")})
            << label;
    } else {
        EXPECT_EQ(QFileInfo(folderArgument + QStringLiteral("/%1-0.txt").arg(unique)).size(), 3);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, CliGoneFolder,
    ::testing::Values(TGoneFolderCase{.sName = "Omitted", .iExitStatus = 2},
                      TGoneFolderCase{.sName = "Relative", .sFolder = "@", .iExitStatus = 2},
                      TGoneFolderCase{.sName = "DotRelative", .sFolder = "./@", .iExitStatus = 2},
                      TGoneFolderCase{.sName = "Absolute",
                                      .sFolder = "absolute",
                                      .bAbsolute = true,
                                      .iExitStatus = 0}),
    TRowName());

// An argument that is not valid UTF-8 would reach the program changed (bad\xffname read as
// bad\uFFFDname) and name another folder: it is refused and nothing is made.
struct TScriptCase
{
    const char *sName = "";
    const char *sScript = "";
};

void PrintTo(const TScriptCase &c, std::ostream *out)
{
    *out << c.sScript;
}

class CliBadEncoding : public ::testing::TestWithParam<TScriptCase>
{
};

// The error must be one line that shows the offending byte in readable form, and the folder "out"
// of the second row must not appear either.
TEST_P(CliBadEncoding, ArgumentIsRefused)
{
    // The script is plain ASCII, and printf in the shell makes the bad bytes from octal: \377 is
    // 0xff and \300 is 0xc0, neither of which can occur in UTF-8. A QString holds UTF-16 and could
    // not carry them as raw bytes. In the second row "%%s" comes out of printf as "%s".
    const char *script = GetParam().sScript;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const TProcessRun run = RunCliFromShell(QString::fromLatin1(script), dir.path(), 60000);
    ASSERT_TRUE(run.bFinished) << script;
    EXPECT_EQ(run.iExitStatus, 2) << script;
    const QStringList err = TextLines(run.aErr);
    ASSERT_EQ(err.size(), 1) << script;
    EXPECT_TRUE(err[0].startsWith(QStringLiteral("plenwick-cli: argument '")))
        << err[0].toStdString();
    // One check serves both rows: the folder row must show \xff and the template row \xc0.
    EXPECT_TRUE(err[0].contains(QStringLiteral("\\xff")) ||
                err[0].contains(QStringLiteral("\\xc0")))
        << err[0].toStdString();
    EXPECT_TRUE(EntriesBelow(dir.path()).isEmpty()) << script;
}

INSTANTIATE_TEST_SUITE_P(
    Table, CliBadEncoding,
    ::testing::Values(
        TScriptCase{.sName = "Folder",
                    .sScript = "exec \"$0\" -n 1 --size 1 -u B \"$(printf 'bad\\377name')\""},
        TScriptCase{
            .sName = "Template",
            .sScript = "exec \"$0\" -n 1 --size 1 -u B --name \"$(printf 'F\\300%%s')\" out"}),
    TRowName());

// Three missing levels have to be created at once. The target lies in a second temporary folder,
// so the empty working folder at the end proves that the absolute path was not taken as relative.
TEST(CliCommandLine, AbsoluteFolderIsCreatedWithItsParents)
{
    QTemporaryDir dir;
    QTemporaryDir elsewhere;
    ASSERT_TRUE(dir.isValid() && elsewhere.isValid());
    const QString target = elsewhere.filePath(QStringLiteral("one/two/three"));
    const TProcessRun run = RunCliProgram({QStringLiteral("--size"), QStringLiteral("2"),
                                           QStringLiteral("-u"), QStringLiteral("B"), target},
                                          dir.path());
    ASSERT_TRUE(run.bFinished);
    EXPECT_EQ(run.iExitStatus, 0);
    EXPECT_EQ(QFileInfo(target + QStringLiteral("/File0.txt")).size(), 2);
    EXPECT_TRUE(EntriesBelow(dir.path()).isEmpty());
}

// Zero is a valid count, unlike the negative one in the table of bad inputs. The run succeeds, yet
// even the folder "out" is not created.
TEST(CliCommandLine, CountZeroDoesNothingAndSucceeds)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const TProcessRun run = RunCliProgram({QStringLiteral("--count"), QStringLiteral("0"),
                                           QStringLiteral("--json"), QStringLiteral("out")},
                                          dir.path());
    ASSERT_TRUE(run.bFinished);
    EXPECT_EQ(run.iExitStatus, 0);
    const QList<QJsonObject> lines = JsonLines(run.aOut);
    // With no files there are no file lines, but the summary is still printed, so a reader of the
    // JSON can rely on a last line.
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines.at(0).value(QStringLiteral("files_done")).toInteger(), 0);
    EXPECT_EQ(lines.at(0).value(QStringLiteral("status")).toString(), QStringLiteral("done"));
    EXPECT_TRUE(EntriesBelow(dir.path()).isEmpty());
}

#ifdef Q_OS_LINUX
// On a terminal the progress is one line drawn again in place and wiped at the end. The
// terminal comes from script(1) of util-linux.
TEST(CliCommandLine, OnATerminalOneLiveLineIsDrawnAndCleared)
{
    // GTEST_SKIP leaves the test here and reports it as skipped, not as passed.
    if (QStandardPaths::findExecutable(QStringLiteral("script")).isEmpty())
        GTEST_SKIP() << "script(1) is not installed, no terminal to run in";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // script hands the command to a shell, so the program's path is quoted in case it contains
    // blanks.
    const QString command = QStringLiteral("'%1' -n 3 --size 1 -u MiB out").arg(CliProgramPath());
    // Of the options, -q drops script's own messages, -f flushes the output at once, -e passes on
    // the exit status of the command, which the check on iExitStatus needs, and -c names the
    // command. The transcript itself goes to /dev/null, as the same bytes arrive on standard
    // output.
    const TProcessRun run =
        RunProcess({.sProgram = QStringLiteral("script"),
                    .aArguments = {QStringLiteral("-qfec"), command, QStringLiteral("/dev/null")},
                    .sWorkDir = dir.path(),
                    .iTimeoutMs = 120000});
    ASSERT_TRUE(run.bFinished);
    EXPECT_EQ(run.iExitStatus, 0);
    // The raw bytes are kept because carriage returns and escape sequences are the very thing
    // under test. A terminal also turns each newline into "\r\n", which is why the search for
    // per-file lines ends that way.
    const QByteArray out = run.aOut;

    // The line shows files done of total, bytes of all with the share, the rate, the time left
    // and the current file, and is drawn from the line's start.
    static const QRegularExpression live(
        QStringLiteral("\\r[0-3] of 3 files  [0-9.]+ (B|KiB|MiB) of 3.00 MiB  [0-9]+%  "
                       "([0-9.]+ (B|KiB|MiB|GiB)|--)/s  ETA [0-9-]+:[0-9-]+  File[0-2]\\.txt"));
    // A single match anywhere is enough, since the number of redraws depends on the speed of the
    // machine. The pattern also accepts dashes for the rate and the time left. The total is fixed
    // at 3 * 1 MiB = 3.00 MiB.
    EXPECT_TRUE(live.match(QString::fromUtf8(out)).hasMatch()) << out.toStdString();
    // No per-file lines on a terminal; the summary follows the wiped line.
    EXPECT_FALSE(out.contains("  Done\r\n")) << out.toStdString();
    const qsizetype summary = out.indexOf("Done: 3 of 3 files done");
    // indexOf gives -1 when the summary is missing, and the cut below needs a real position.
    ASSERT_GE(summary, 0) << out.toStdString();
    const QByteArray beforeSummary = out.left(summary);
    // The line is wiped to its end from its start.
    EXPECT_TRUE(beforeSummary.endsWith("\r\x1b[K")) << beforeSummary.toStdString();
    EXPECT_EQ(FileNames(dir.filePath(QStringLiteral("out"))).size(), 3);
}
#endif // Q_OS_LINUX

} // namespace
