// What the program tells about a run: the exit status and the error line when the target or the
// output fails, and the plain progress lines away from a terminal.
#include "tests/support/file_checks.h"
#include "tests/support/named_rows.h"
#include "tests/support/process_runner.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <ostream>

namespace {

#ifdef Q_OS_LINUX

struct TEndCase
{
    const char *sName = "";
    const char *sScript = ""; // run by /bin/sh in a fresh folder, the program as "$0"
    int iExitStatus = 0;
    QStringList aErrLines{};     // the whole of stderr, line by line ("%1": the folder)
    const char *sFolder = "out"; // files expected there afterwards, below the folder
    int iFiles = 0;
};

void PrintTo(const TEndCase &c, std::ostream *out)
{
    *out << c.sScript;
}

class CliTellsTheEnd : public ::testing::TestWithParam<TEndCase>
{
};

TEST_P(CliTellsTheEnd, WithItsExitStatusAndErrorLines)
{
    const TEndCase &c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const TProcessRun run = RunCliFromShell(QString::fromUtf8(c.sScript), dir.path(), 120000);
    ASSERT_TRUE(run.bFinished) << c.sScript;
    EXPECT_EQ(run.iExitStatus, c.iExitStatus) << run.aErr.constData();
    QStringList expected;
    for (const QString &line : c.aErrLines)
        expected << (line.contains(QStringLiteral("%1")) ? line.arg(dir.path()) : line);
    const QStringList err = TextLines(run.aErr);
    ASSERT_EQ(err.size(), expected.size()) << run.aErr.constData();
    for (qsizetype i = 0; i < err.size(); ++i) {
        // A line ending in "*" is a start; the rest (times, rates, the seed) differs by run.
        if (expected.at(i).endsWith(QLatin1Char('*')))
            EXPECT_TRUE(err.at(i).startsWith(expected.at(i).chopped(1))) << err.at(i).toStdString();
        else
            EXPECT_EQ(err.at(i), expected.at(i));
    }
    EXPECT_EQ(FileNames(dir.filePath(QString::fromUtf8(c.sFolder))).size(), c.iFiles);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CliTellsTheEnd,
    ::testing::Values(
        // A file system that keeps no files of its own cannot hold them; that is no lack of room.
        TEndCase{.sName = "ProcCannotHoldFiles",
                 .sScript = "\"$0\" -v --size 1 /proc >&2",
                 .iExitStatus = 1,
                 .aErrLines = {"plenwick-cli: cannot write /proc/File0.txt: its file system "
                               "holds no files (it has no blocks at all)",
                               "File0.txt  1 B  Failed", "Failed: 0 of 1 files done, *"}},
        TEndCase{.sName = "FolderUnderProc",
                 .sScript = "\"$0\" --size 1 /proc/plenwick-none",
                 .iExitStatus = 1,
                 .aErrLines = {"plenwick-cli: cannot write /proc/plenwick-none/File0.txt: No "
                               "such file or directory"}},
        // Output that cannot be written is an error of its own, told on stderr.
        // Files larger than those made together, so that each is its own piece and the job
        // stops after the first.
        TEndCase{.sName = "JsonToAFullDevice",
                 .sScript = "\"$0\" -n 3 --size 100K --json out >/dev/full",
                 .iExitStatus = 1,
                 .aErrLines = {"plenwick-cli: write error: No space left on device",
                               "Cancelled: 1 of 3 files done, 100.00 KiB written in *"},
                 .iFiles = 1},
        TEndCase{.sName = "FileLinesToAFullDevice",
                 .sScript = "\"$0\" -v -n 2 --size 100K out >/dev/full",
                 .iExitStatus = 1,
                 .aErrLines = {"plenwick-cli: write error: No space left on device",
                               "Cancelled: 1 of 2 files done, *"},
                 .iFiles = 1},
        TEndCase{.sName = "HelpToAFullDevice",
                 .sScript = "\"$0\" --help >/dev/full",
                 .iExitStatus = 1,
                 .aErrLines = {"plenwick-cli: write error: No space left on device"}},
        TEndCase{.sName = "VersionToAFullDevice",
                 .sScript = "\"$0\" --version >/dev/full",
                 .iExitStatus = 1,
                 .aErrLines = {"plenwick-cli: write error: No space left on device"}},
        // A pipe whose reader is gone before anything is written: the first line fails, the
        // job stops there, and the summary goes to stderr.
        TEndCase{.sName = "PipeWithoutAReader",
                 .sScript = "mkfifo pipe && exec 3<>pipe 4>pipe 3<&- && "
                            "\"$0\" -n 3 --size 30M --json out >&4",
                 .iExitStatus = 1,
                 .aErrLines = {"plenwick-cli: write error: Broken pipe",
                               "Cancelled: 1 of 3 files done, 30.00 MiB written in *"},
                 .iFiles = 1}),
    TRowName());

#endif // Q_OS_LINUX

struct TProgressCase
{
    const char *sName = "";
    QStringList aArguments{};
    bool bLines = false; // plain progress lines on stderr
    QStringList aSizes{"-n", "3", "--size", "1", "-u", "MiB"};
    const char *sTotal = "3.00 MiB"; // the bytes of all files, as the lines tell them
};

void PrintTo(const TProgressCase &c, std::ostream *out)
{
    *out << c.aArguments.join(QLatin1Char(' ')).toStdString();
}

class CliPlainProgress : public ::testing::TestWithParam<TProgressCase>
{
};

TEST_P(CliPlainProgress, OnlyWhenAskedForAndNotQuiet)
{
    const TProgressCase &c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const TProcessRun run =
        RunCliProgram(QStringList(c.aSizes) << c.aArguments << QStringLiteral("out"), dir.path());
    ASSERT_TRUE(run.bFinished);
    EXPECT_EQ(run.iExitStatus, 0) << run.aErr.constData();
    const QStringList err = TextLines(run.aErr);
    if (!c.bLines) {
        EXPECT_TRUE(err.isEmpty()) << run.aErr.constData();
        return;
    }
    // At least the closing line; every line tells files, bytes of all with the share, the
    // rate and the time left.
    ASSERT_FALSE(err.isEmpty());
    const QString count = c.aSizes.at(1);
    const QString total = QString::fromUtf8(c.sTotal);
    const QRegularExpression line(
        QStringLiteral("^plenwick-cli: [0-9]+ of %1 files, [0-9.]+ (B|KiB|MiB) of %2 "
                       "\\([0-9]+%\\), ([0-9.]+ (B|KiB|MiB|GiB)|--)/s, ETA [0-9-]+:[0-9-]+"
                       "(, File[0-9]+\\.txt)?$")
            .arg(count, QRegularExpression::escape(total)));
    for (const QString &text : err)
        EXPECT_TRUE(line.match(text).hasMatch()) << text.toStdString();
    // The closing line: every file done, every byte of the total written.
    EXPECT_TRUE(err.constLast().startsWith(
        QStringLiteral("plenwick-cli: %1 of %1 files, %2 of %2 (100%), ").arg(count, total)))
        << err.constLast().toStdString();
    EXPECT_TRUE(err.constLast().endsWith(QStringLiteral(", ETA 0:00")))
        << err.constLast().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Table, CliPlainProgress,
                         ::testing::Values(TProgressCase{.sName = "NotAskedFor"},
                                           TProgressCase{.sName = "AskedFor",
                                                         .aArguments = {"--progress"},
                                                         .bLines = true},
                                           TProgressCase{.sName = "AskedForWithJson",
                                                         .aArguments = {"--progress", "--json"},
                                                         .bLines = true}),
                         TRowName());

#ifdef Q_OS_LINUX

struct TTotalCase
{
    const char *sName = "";
    QStringList aSizes{};
    const char *sFirstLine = ""; // the live line drawn as the first file begins
};

void PrintTo(const TTotalCase &c, std::ostream *out)
{
    *out << c.aSizes.join(QLatin1Char(' ')).toStdString();
}

class CliTerminalTotal : public ::testing::TestWithParam<TTotalCase>
{
};

// The live line tells the bytes of all files from the start, as planned by the sizes.
TEST_P(CliTerminalTotal, FirstLineTellsThePlannedBytes)
{
    const TTotalCase &c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TTerminalOptions options;
    options.aProcess.sProgram = CliProgramPath();
    options.aProcess.aArguments = QStringList(c.aSizes) << QStringLiteral("out");
    options.aProcess.sWorkDir = dir.path();
    options.aProcess.iTimeoutMs = 120000;
    options.iColumns = 120;
    const TTerminalRun run = RunInTerminal(options);
    ASSERT_TRUE(run.bFinished);
    EXPECT_EQ(run.iExitStatus, 0) << run.aOutput.constData();
    // The first drawing, from the line's start to the wipe of the rest of the line.
    const qsizetype start = run.aOutput.indexOf('\r');
    const qsizetype end = run.aOutput.indexOf("\x1b[K", start);
    ASSERT_GE(start, 0) << run.aOutput.constData();
    ASSERT_GT(end, start) << run.aOutput.constData();
    std::string first = run.aOutput.mid(start + 1, end - start - 1).toStdString();
    // No byte is written yet: the rate is unknown, or nought when the start took a while.
    const std::string zeroRate = "  0 B/s  ";
    if (const size_t at = first.find(zeroRate); at != std::string::npos)
        first.replace(at, zeroRate.size(), "  --/s  ");
    const std::string expected = c.sFirstLine;
    // A total that is an estimate ("~") is told as such; its digits follow the draws.
    if (expected.ends_with('~'))
        EXPECT_TRUE(first.starts_with(expected) &&
                    first.ends_with("  0%  --/s  ETA --:--  File0.txt"))
            << first;
    else
        EXPECT_EQ(first, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CliTerminalTotal,
    ::testing::Values(
        TTotalCase{.sName = "SameSize",
                   .aSizes = {"-n", "3", "--size", "1", "-u", "MiB"},
                   .sFirstLine = "0 of 3 files  0 B of 3.00 MiB  0%  --/s  ETA --:--  File0.txt"},
        TTotalCase{.sName = "GrowingSizes",
                   .aSizes = {"-n", "4", "--grow", "1,2", "-u", "MiB"},
                   .sFirstLine = "0 of 4 files  0 B of 16.00 MiB  0%  --/s  ETA --:--  File0.txt"},
        // A size below zero makes an empty file.
        TTotalCase{.sName = "ShrinkingSizes",
                   .aSizes = {"-n", "5", "--grow", "2,-1", "-u", "MiB"},
                   .sFirstLine = "0 of 5 files  0 B of 3.00 MiB  0%  --/s  ETA --:--  File0.txt"},
        // Sizes not yet drawn count as the middle of their bounds.
        TTotalCase{.sName = "RandomSizes",
                   .aSizes = {"-n", "3", "--random", "2,4", "-u", "KiB", "--seed", "7"},
                   .sFirstLine = "0 of 3 files  0 B of ~"}),
    TRowName());

#endif // Q_OS_LINUX

} // namespace
