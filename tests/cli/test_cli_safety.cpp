// What the command line never does unasked: write without a folder, let files of one job share
// a name, replace what is there under --no-clobber, write through a link below its folder,
// change a file that other names share, make anything on a dry run, or name files by the locale.

#include "tests/support/file_checks.h"
#include "tests/support/named_rows.h"
#include "tests/support/process_runner.h"
#include "tests/support/scratch_mount.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cstdio>
#include <gtest/gtest.h>
#include <ostream>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// ---- no folder ----------------------------------------------------------------------------

TEST(CliSafety, WithoutAFolderTheUsageAndNothingWritten)
{
    // The last list holds --json alone: asking for JSON must not move the refusal to standard
    // output, which is checked to be empty for all three lists.
    for (const QStringList &arguments :
         {QStringList(), Words({"-n", "2", "--size", "1"}), Words({"--json"})}) {
        const std::string label = arguments.join(QLatin1Char(' ')).toStdString();
        // Each list gets a folder of its own as the working directory, so a file made under a
        // relative name shows up in the entry check and cannot come from an earlier list.
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const TProcessRun run = RunCliProgram(arguments, dir.path());
        // Stops the test here, since the exit status and output of a program that did not finish
        // say nothing about the refusal.
        ASSERT_TRUE(run.bFinished) << label;
        // Status 2 stands for a command line that is refused. The other tests here expect 1 when a
        // file is skipped or fails or output cannot be written, and 3 when the files do not fit.
        EXPECT_EQ(run.iExitStatus, 2) << label;
        // The whole of stderr is compared, so a further line would fail the test as much as a
        // missing one.
        EXPECT_EQ(TextLines(run.aErr),
                  (QStringList{QStringLiteral("plenwick-cli: missing FOLDER operand"),
                               QStringLiteral("Try 'plenwick-cli --help' for more information.")}))
            << label;
        EXPECT_TRUE(run.aOut.isEmpty()) << label << run.aOut.constData();
        EXPECT_TRUE(EntriesBelow(dir.path()).isEmpty()) << label;
    }
}

// ---- files of the same name ---------------------------------------------------------------

struct TSameNameCase
{
    const char *sName = "";
    // Holds no target folder: the tests append "out" themselves, and one of them puts
    // --allow-same-names before it.
    QStringList aArguments{};
    const char *sError = "";    // the clash the refusal names
    const char *sKeptName = ""; // with --allow-same-names: the file of that name
    // Tells which file won where the sizes differ: "--grow 1536,1" gives 1536 and then 1537 bytes,
    // both named 'File1.50KB.txt', and the file left must have 1537.
    qint64 iKeptSize = 0;       // its size: the last file's
    // One, unless some file of the job has a name of its own. In "--grow 2,-2" the sizes are 2, 0
    // and 0, so file 0 stands apart while files 1 and 2 share a name, which leaves two.
    qsizetype iFilesLeft = 1;   // files in the folder then
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of the type.
// Without it a failing row would be shown as the raw bytes of the struct.
void PrintTo(const TSameNameCase &c, std::ostream *out)
{
    *out << c.sName;
}

// Has no state. It binds both tests below to one table, so each row is run once to be refused and
// once to be allowed.
class CliSameNames : public ::testing::TestWithParam<TSameNameCase>
{
};

TEST_P(CliSameNames, AreRefusedBeforeAnythingIsMade)
{
    // The row is shared and const, so the arguments are copied before the folder is added to them.
    const TSameNameCase &c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QStringList arguments = c.aArguments;
    arguments << QStringLiteral("out");
    const TProcessRun run = RunCliProgram(arguments, dir.path());
    ASSERT_TRUE(run.bFinished);
    // The clash is answered like a bad command line, with 2, and not like a file that failed, with
    // 1.
    EXPECT_EQ(run.iExitStatus, 2);
    const QStringList err = TextLines(run.aErr);
    // An assertion and not an expectation, because err[0] is read next and an empty list has no
    // such element.
    ASSERT_EQ(err.size(), 1) << run.aErr.constData();
    // Only the start is compared: the text goes on after the clash, and the next check wants the
    // option that lifts the refusal to be named in it.
    EXPECT_TRUE(err[0].startsWith(QStringLiteral("plenwick-cli: ") + QLatin1String(c.sError)))
        << err[0].toStdString();
    EXPECT_TRUE(err[0].contains(QStringLiteral("--allow-same-names"))) << err[0].toStdString();
    // Looks from the parent of "out", so even an empty target folder left by the refused job would
    // fail the test.
    EXPECT_TRUE(EntriesBelow(dir.path()).isEmpty());
}

TEST_P(CliSameNames, RunAsBeforeWhenAllowed)
{
    // Same row as in the refusal test. The added option is the only difference between the two
    // command lines, so the change from status 2 to 0 is due to it alone.
    const TSameNameCase &c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QStringList arguments = c.aArguments;
    arguments << QStringLiteral("--allow-same-names") << QStringLiteral("out");
    const TProcessRun run = RunCliProgram(arguments, dir.path());
    ASSERT_TRUE(run.bFinished);
    EXPECT_EQ(run.iExitStatus, 0) << run.aErr.constData();
    const QString folder = dir.filePath(QStringLiteral("out"));
    const QStringList names = FileNames(folder);
    // Together with the next two checks this pins down the overwriting: how many files remain,
    // that the shared name is among them, and that its size is the last file's.
    EXPECT_EQ(names.size(), c.iFilesLeft);
    EXPECT_TRUE(names.contains(QString::fromUtf8(c.sKeptName))) << names.join(' ').toStdString();
    EXPECT_EQ(QFileInfo(folder + QLatin1Char('/') + QString::fromUtf8(c.sKeptName)).size(),
              c.iKeptSize);
}

// The rows reach a clash by different routes. 1536 and 1537 bytes are 1.5 and about 1.501 KB, and
// two decimals show both as 1.50. With "--digits 3" the numbers are 000, 001 and 002, but "%.2s"
// keeps two characters, so all three become 'F00'. A template without a placeholder drops the
// number or the random name altogether.
INSTANTIATE_TEST_SUITE_P(
    Table, CliSameNames,
    ::testing::Values(
        TSameNameCase{.sName = "TemplateWithoutPlaceholder",
                      .aArguments = Words({"-n", "3", "--size", "2", "--name", "data.bin"}),
                      .sError = "files 0 and 1 would both be named 'data.bin'",
                      .sKeptName = "data.bin",
                      .iKeptSize = 2},
        TSameNameCase{.sName = "EqualSizesNamedBySize",
                      .aArguments = Words({"-n", "2", "--size", "5", "--naming", "size"}),
                      .sError = "files 0 and 1 would both be named 'File5.00Byte.txt'",
                      .sKeptName = "File5.00Byte.txt",
                      .iKeptSize = 5},
        TSameNameCase{.sName = "SizesShownAlike",
                      .aArguments = Words({"-n", "2", "--grow", "1536,1", "--naming", "size"}),
                      .sError = "files 0 and 1 would both be named 'File1.50KB.txt'",
                      .sKeptName = "File1.50KB.txt",
                      .iKeptSize = 1537},
        TSameNameCase{.sName = "LaterFilesAlike",
                      .aArguments = Words({"-n", "3", "--grow", "2,-2", "--naming", "size"}),
                      .sError = "files 1 and 2 would both be named 'File0Byte.txt'",
                      .sKeptName = "File0Byte.txt",
                      .iKeptSize = 0,
                      .iFilesLeft = 2},
        TSameNameCase{
            .sName = "RandomNamesWithoutPlaceholder",
            .aArguments = Words({"-n", "10", "--size", "1", "--naming", "random", "--name", "x"}),
            .sError = "files 0 and 1 would both be named 'x'",
            .sKeptName = "x",
            .iKeptSize = 1},
        TSameNameCase{
            .sName = "DigitsCutByTheTemplate",
            .aArguments = Words({"-n", "3", "--size", "4", "--digits", "3", "--name", "F%.2s"}),
            .sError = "files 0 and 1 would both be named 'F00'",
            .sKeptName = "F00",
            .iKeptSize = 4}),
    TRowName());

// Where files go decides whether their names clash: the same name in one folder does, in two
// folders it does not; a shard is refused for a clash among the whole job's files, its own or
// not, and random names cut short clash as their letters are drawn.
struct TSamePathCase
{
    const char *sName = "";
    // Here too the folder is left out; the test adds "out" at the end.
    QStringList aArguments{};
    // Zero for a job that must run. A row that sets 2 has to give sError as well, since the
    // message is checked only then.
    int iExitStatus = 0;
    const char *sError = ""; // refused: the start of the one line on stderr
    // Lists folders as well as files, in the order EntriesBelow gives them: "0", "0/x", "1" and so
    // on. Refused rows leave it empty, because "out" itself must not have come into being.
    QStringList aEntries{};  // what is below the folder afterwards
};

void PrintTo(const TSamePathCase &c, std::ostream *out)
{
    *out << c.sName;
}

class CliSamePaths : public ::testing::TestWithParam<TSamePathCase>
{
};

TEST_P(CliSamePaths, AreRefusedOnlyInOneFolder)
{
    const TSamePathCase &c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The sum is a new list, so the row's own arguments stay as they are.
    const TProcessRun run =
        RunCliProgram(c.aArguments + QStringList{QStringLiteral("out")}, dir.path());
    ASSERT_TRUE(run.bFinished);
    EXPECT_EQ(run.iExitStatus, c.iExitStatus) << run.aErr.constData();
    // A job that runs is judged by its status and by what it made; only a refused one has to put
    // exactly one line on stderr.
    if (c.iExitStatus == 2) {
        const QStringList err = TextLines(run.aErr);
        ASSERT_EQ(err.size(), 1) << run.aErr.constData();
        EXPECT_TRUE(err[0].startsWith(QStringLiteral("plenwick-cli: ") + QLatin1String(c.sError)))
            << err[0].toStdString();
    }
    // Compares the full listing, so a file in the wrong folder fails the test as surely as a
    // missing one.
    EXPECT_EQ(EntriesBelow(dir.filePath(QStringLiteral("out"))), c.aEntries);
}

// "--tree 1,3" is one level of three folders, and three files named 'x' land one in each, so
// nothing clashes. "--files-per-dir 2" puts files 0 and 1 both in folder 0, and the message then
// names the path '0/x'. For names cut to one random letter the clashing pair depends on the
// letters drawn, so that row gives only the start of the message.
INSTANTIATE_TEST_SUITE_P(
    Table, CliSamePaths,
    ::testing::Values(
        TSamePathCase{
            .sName = "OneNameInEachFolder",
            .aArguments = Words({"-n", "3", "--size", "1", "--name", "x", "--tree", "1,3"}),
            .aEntries = Words({"0", "0/x", "1", "1/x", "2", "2/x"})},
        TSamePathCase{
            .sName = "OneNameTwiceInAFolder",
            .aArguments = Words({"-n", "4", "--size", "1", "--name", "x", "--files-per-dir", "2"}),
            .iExitStatus = 2,
            .sError = "files 0 and 1 would both be named '0/x'"},
        TSamePathCase{.sName = "EqualSizesInOtherFolders",
                      .aArguments = Words({"-n", "2", "--size", "1", "--naming", "size",
                                           "--files-per-dir", "1"}),
                      .aEntries = Words({"0", "0/File1.00Byte.txt", "1", "1/File1.00Byte.txt"})},
        TSamePathCase{.sName = "AShardOfAJobWithAClash",
                      .aArguments = Words({"-n", "4", "--size", "1", "--name", "x", "--seed", "3",
                                           "--shard", "1/2"}),
                      .iExitStatus = 2,
                      .sError = "files 0 and 1 would both be named 'x'"},
        TSamePathCase{.sName = "RandomNamesCutToOneLetter",
                      .aArguments = Words({"-n", "60", "--size", "1", "--naming", "random",
                                           "--name", "%.1s", "--seed", "5"}),
                      .iExitStatus = 2,
                      .sError = "files "}),
    TRowName());

// ---- --no-clobber --------------------------------------------------------------------------

TEST(CliSafety, NoClobberLeavesAnExistingFileAndExitsOne)
{
    // Both spellings of the option have to behave alike, each in a fresh folder, since the first
    // pass leaves all three files behind.
    for (const char *flag : {"-N", "--no-clobber"}) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("out")));
        // The middle one of three files, so the test sees that the job makes the file before the
        // skipped one and also goes on to the one after it.
        const QString kept = dir.filePath(QStringLiteral("out/File1.txt"));
        // Longer than the three bytes the job would write. Emptying the file, replacing it or
        // writing over its start would each change what is read back.
        ASSERT_TRUE(WriteFile(kept, "old bytes, longer than three"));
        const TProcessRun run = RunCliProgram(
            Words({"-n", "3", "--size", "3", "-c", "letter:k", flag, "--json", "out"}), dir.path());
        ASSERT_TRUE(run.bFinished) << flag;
        // A skipped file makes the status 1 although nothing failed, so a script can tell that the
        // job did not make all it was asked for.
        EXPECT_EQ(run.iExitStatus, 1) << flag << run.aErr.constData();
        EXPECT_EQ(FileBytes(kept), QByteArray("old bytes, longer than three")) << flag;
        EXPECT_EQ(FileBytes(dir.filePath(QStringLiteral("out/File0.txt"))), QByteArray("kkk"));
        EXPECT_EQ(FileBytes(dir.filePath(QStringLiteral("out/File2.txt"))), QByteArray("kkk"));
        const QList<QJsonObject> lines = JsonLines(run.aOut);
        // One line for each of the three files and then the summary. The fixed indexes 0 to 3
        // below rely on this count.
        ASSERT_EQ(lines.size(), 4) << flag;
        const char *statuses[] = {"done", "skipped", "done"};
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(lines.at(i).value(QStringLiteral("status")).toString(),
                      QLatin1String(statuses[i]))
                << flag << " " << i;
        // The size asked for was 3, but a skipped file reports the bytes really written, which is
        // none.
        EXPECT_EQ(lines.at(1).value(QStringLiteral("bytes_written")).toInteger(), 0);
        const QJsonObject summary = lines.at(3);
        // Done and skipped are counted apart: 2 and 1 add up to the three files of the job.
        EXPECT_EQ(summary.value(QStringLiteral("files_done")).toInteger(), 2);
        EXPECT_EQ(summary.value(QStringLiteral("files_skipped")).toInteger(), 1);
        EXPECT_EQ(summary.value(QStringLiteral("exit_status")).toInteger(), 1);
        // The file left alone is whole as it was: no partial file.
        EXPECT_FALSE(summary.contains(QStringLiteral("partial_file"))) << flag;
    }
}

TEST(CliSafety, NoClobberSummaryLineCountsTheSkipped)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The folder has to be there beforehand so that a file can wait in it; the job then runs into
    // an existing "out".
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("out")));
    // The old file has one byte, just the size asked for, so the skip must come from the name
    // being taken and not from a difference in size.
    ASSERT_TRUE(WriteFile(dir.filePath(QStringLiteral("out/File0.txt")), "x"));
    const TProcessRun run =
        RunCliProgram(Words({"-n", "2", "--size", "1", "-N", "out"}), dir.path());
    ASSERT_TRUE(run.bFinished);
    EXPECT_EQ(run.iExitStatus, 1);
    const QStringList lines = TextLines(run.aOut);
    // Two file lines and the summary; the lines are read by index from here on.
    ASSERT_EQ(lines.size(), 3) << run.aOut.constData();
    // The middle of the line is left open: only the name at the start and the status at the end
    // are fixed here.
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("File0.txt  ")) &&
                lines[0].endsWith(QStringLiteral("  Skipped")))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[2].contains(QStringLiteral("1 of 2 files done, 1 skipped, ")))
        << lines[2].toStdString();
    // The human-readable counterpart of the missing "partial_file" in the JSON summary: a skipped
    // file was never begun, so nothing partial is reported.
    EXPECT_FALSE(lines[2].contains(QStringLiteral("partial"))) << lines[2].toStdString();
    EXPECT_EQ(FileBytes(dir.filePath(QStringLiteral("out/File0.txt"))), QByteArray("x"));
}

// ---- --dry-run -----------------------------------------------------------------------------

TEST(CliSafety, DryRunListsTheFilesAndMakesNothing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The target is two levels deep and neither "a" nor "b" exists. The dry run has to find out
    // whether the files fit without making the folder first.
    const TProcessRun run = RunCliProgram(
        Words({"-n", "3", "--grow", "1,2", "-u", "KiB", "--digits", "2", "--dry-run", "a/b"}),
        dir.path());
    ASSERT_TRUE(run.bFinished);
    EXPECT_EQ(run.iExitStatus, 0) << run.aErr.constData();
    const QStringList lines = TextLines(run.aOut);
    ASSERT_EQ(lines.size(), 4) << run.aOut.constData();
    // "--grow 1,2 -u KiB" starts at 1 KiB and adds 2 KiB for each file: 1, 3 and 5 KiB, which are
    // 1024, 3072 and 5120 bytes. "--digits 2" pads the numbers to 00, 01 and 02.
    EXPECT_EQ(lines[0], QStringLiteral("File00.txt  1024"));
    EXPECT_EQ(lines[1], QStringLiteral("File01.txt  3072"));
    EXPECT_EQ(lines[2], QStringLiteral("File02.txt  5120"));
    // 1024 + 3072 + 5120 = 9216 bytes, which is 9 × 1024 and so 9.00 KiB. The folder is shown with
    // its full path although it was given as a relative one.
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral("Dry run: 3 files, 9216 bytes (9.00 KiB) in ") +
                                    QDir(dir.path()).filePath(QStringLiteral("a/b"))))
        << lines[3].toStdString();
    EXPECT_TRUE(lines[3].endsWith(QStringLiteral(": they fit"))) << lines[3].toStdString();
    // Looks at the working directory, so "a" alone would be noticed as well as "a/b".
    EXPECT_TRUE(EntriesBelow(dir.path()).isEmpty());
}

TEST(CliSafety, DryRunAsJsonSaysWhenTheFilesDoNotFit)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const TProcessRun run =
        RunCliProgram(Words({"-n", "2", "--size", "4E", "--dry-run", "--json", "out"}), dir.path());
    ASSERT_TRUE(run.bFinished);
    // Status 3 is the answer to "does it fit", so a script need not read the output. The list of
    // files is still printed in full.
    EXPECT_EQ(run.iExitStatus, 3) << run.aErr.constData();
    const QList<QJsonObject> lines = JsonLines(run.aOut);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines.at(0).value(QStringLiteral("name")).toString(), QStringLiteral("File0.txt"));
    // "4E" is 4 × 2^60 = 2^62 bytes. toInteger reads it as a 64-bit integer, without a detour
    // through a double.
    EXPECT_EQ(lines.at(1).value(QStringLiteral("size")).toInteger(), 4611686018427387904LL);
    const QJsonObject summary = lines.at(2);
    EXPECT_TRUE(summary.value(QStringLiteral("dry_run")).toBool());
    EXPECT_FALSE(summary.value(QStringLiteral("fits")).toBool());
    EXPECT_EQ(summary.value(QStringLiteral("files_total")).toInteger(), 2);
    // Two files of 2^62 bytes make 2^63, one more than a qint64 can hold. The total has to stop at
    // the largest value, 2^63 - 1; a sum that wrapped round would turn negative and seem to fit
    // anywhere.
    EXPECT_EQ(summary.value(QStringLiteral("bytes_total")).toInteger(),
              std::numeric_limits<qint64>::max());
    // The real number depends on the machine, so only its sign is checked.
    EXPECT_GE(summary.value(QStringLiteral("free_space")).toInteger(), 0);
    EXPECT_EQ(summary.value(QStringLiteral("exit_status")).toInteger(), 3);
    EXPECT_TRUE(EntriesBelow(dir.path()).isEmpty());
}

struct TDryRunRoomCase
{
    const char *sName = "";
    // Kept as text because it goes straight into the argument list, for the dry run and the real
    // run alike.
    const char *sCount = "";
    int iExitStatus = 0;
    // The end of the dry run's last line. The leading colon belongs to it: ": they fit" is not an
    // ending of ": they do not fit", so the two verdicts cannot be taken for each other.
    const char *sVerdict = "";
};

void PrintTo(const TDryRunRoomCase &c, std::ostream *out)
{
    *out << c.sName;
}

class CliDryRunRoom : public ::testing::TestWithParam<TDryRunRoomCase>
{
};

// Files of 3 MiB on a file system of 8 MiB: each fits alone, and the dry run judges them
// together, as the run would meet them.
TEST_P(CliDryRunRoom, JudgesTheFilesTogether)
{
    const TDryRunRoomCase &c = GetParam();
    // A small file system of its own gives a known amount of room; on the machine's disk the
    // verdict would depend on what happens to be free.
    TScratchMount scratch(QStringLiteral("size=8m"));
    // Where the mount cannot be had, the test is skipped with the reason instead of failing.
    // GTEST_SKIP returns from the test, so nothing below runs without the mount.
    if (!scratch.Ready()) {
        std::printf("skipped: %s\n", scratch.SkipReason().c_str());
        GTEST_SKIP() << scratch.SkipReason();
    }
    // The dry run comes first and must use up no room, since the real run below starts on the same
    // file system and is held to the same status.
    const TProcessRun run =
        RunCliProgram(Words({"-n", c.sCount, "--size", "3M", "--dry-run", "out"}), scratch.Root());
    ASSERT_TRUE(run.bFinished);
    EXPECT_EQ(run.iExitStatus, c.iExitStatus) << run.aErr.constData();
    const QStringList lines = TextLines(run.aOut);
    // constLast needs at least one element, so an empty output has to end the test here.
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.constLast().endsWith(QLatin1String(c.sVerdict)))
        << lines.constLast().toStdString();
    // The run itself agrees.
    const TProcessRun real =
        RunCliProgram(Words({"-n", c.sCount, "--size", "3M", "-q", "out"}), scratch.Root());
    ASSERT_TRUE(real.bFinished);
    // Both runs share one expected status: a dry run that says 3 must be followed by a run that
    // ends with 3, and one that says 0 by a run that succeeds.
    EXPECT_EQ(real.iExitStatus, c.iExitStatus) << real.aErr.constData();
}

// Two files need 6 MiB of the 8 and fit. Three need 9 MiB and do not, although a check of one file
// at a time would pass each of them.
INSTANTIATE_TEST_SUITE_P(Table, CliDryRunRoom,
                         ::testing::Values(TDryRunRoomCase{.sName = "TwoFit",
                                                           .sCount = "2",
                                                           .iExitStatus = 0,
                                                           .sVerdict = ": they fit"},
                                           TDryRunRoomCase{.sName = "ThreeDoNot",
                                                           .sCount = "3",
                                                           .iExitStatus = 3,
                                                           .sVerdict = ": they do not fit"}),
                         TRowName());

struct TDryRunOutputCase
{
    const char *sName = "";
    const char *sScript = ""; // "$0" is the program; it writes its exit status to "status"
    // The system's own words for the error, which the program has to put after "write error: ".
    const char *sError = "";
};

void PrintTo(const TDryRunOutputCase &c, std::ostream *out)
{
    *out << c.sName;
}

class CliDryRunOutput : public ::testing::TestWithParam<TDryRunOutputCase>
{
};

// A list that cannot be written ends the dry run with the reason, as it ends a run: a full
// disk, and a reader that went away long before the list's end.
TEST_P(CliDryRunOutput, FailsWithTheReason)
{
    const TDryRunOutputCase &c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Goes through a shell because the cases need redirections and a pipe, which a plain argument
    // list cannot express.
    const TProcessRun run = RunCliFromShell(QString::fromUtf8(c.sScript), dir.path(), 120000);
    ASSERT_TRUE(run.bFinished);
    // The status comes from a file, since the shell itself ends with the status of its last
    // command: echo, or head in the piped script. echo adds a newline, hence the trimming.
    EXPECT_EQ(FileBytes(dir.filePath(QStringLiteral("status"))).trimmed(), QByteArray("1"));
    // Exactly one line: the error is reported once, not again for each line of the list that could
    // not be written.
    EXPECT_EQ(TextLines(FileBytes(dir.filePath(QStringLiteral("err")))),
              QStringList{QStringLiteral("plenwick-cli: write error: ") + QLatin1String(c.sError)});
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("out"))));
}

// Writes to /dev/full fail with ENOSPC. Three short lines may sit in a buffer until the end, so a
// failing flush has to count as well. In the last row head leaves after one line, and 20000000
// lines are far more than a pipe holds. The program must then survive the broken pipe and report
// it; death by SIGPIPE would leave neither the message nor status 1.
INSTANTIATE_TEST_SUITE_P(
    Table, CliDryRunOutput,
    ::testing::Values(
        TDryRunOutputCase{.sName = "FullDisk",
                          .sScript = "\"$0\" -n 3 --dry-run out >/dev/full 2>err; echo $? >status",
                          .sError = "No space left on device"},
        TDryRunOutputCase{.sName = "FullDiskAsJson",
                          .sScript = "\"$0\" -n 3 --dry-run --json out >/dev/full 2>err; "
                                     "echo $? >status",
                          .sError = "No space left on device"},
        TDryRunOutputCase{.sName = "ReaderGone",
                          .sScript = "{ \"$0\" -n 20000000 --dry-run out 2>err; echo $? >status; "
                                     "} | head -n 1 >/dev/null",
                          .sError = "Broken pipe"}),
    TRowName());

// With a seed the dry run shows the random sizes and names the run then makes.
TEST(CliSafety, DryRunShowsTheFilesTheSameSeedMakes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Sizes and names are both random, so the two runs can agree only if the seed decides them and
    // the dry run draws them in the same way.
    const QStringList common = Words({"-n", "5", "--random", "1,3000", "-c", "letters", "--naming",
                                      "random", "--seed", "99", "--json", "out"});
    // Adds the option to a copy, so that the real run below gets the same arguments without it. It
    // also stands after the folder, where it must still be understood.
    const TProcessRun dry =
        RunCliProgram(QStringList(common) << QStringLiteral("--dry-run"), dir.path());
    ASSERT_TRUE(dry.bFinished);
    ASSERT_EQ(dry.iExitStatus, 0) << dry.aErr.constData();
    // Also makes sure that the real run starts from an empty folder, as the dry run did.
    EXPECT_TRUE(EntriesBelow(dir.path()).isEmpty());
    const TProcessRun run = RunCliProgram(common, dir.path());
    ASSERT_TRUE(run.bFinished);
    ASSERT_EQ(run.iExitStatus, 0) << run.aErr.constData();

    const QList<QJsonObject> planned = JsonLines(dry.aOut);
    const QList<QJsonObject> made = JsonLines(run.aOut);
    // Five files and the summary; the loop below compares the five file lines and leaves the
    // summaries out.
    ASSERT_EQ(planned.size(), 6);
    ASSERT_EQ(made.size(), 6);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(planned.at(i).value(QStringLiteral("name")),
                  made.at(i).value(QStringLiteral("name")))
            << i;
        EXPECT_EQ(planned.at(i).value(QStringLiteral("size")),
                  made.at(i).value(QStringLiteral("size")))
            << i;
        // Follows the reported path to the disk, so the planned size is tied to the real file and
        // not just to a second report.
        const QString path = made.at(i).value(QStringLiteral("path")).toString();
        EXPECT_EQ(QFileInfo(path).size(), made.at(i).value(QStringLiteral("size")).toInteger());
    }
}

// ---- what is in the way below the folder ---------------------------------------------------

#ifdef Q_OS_UNIX

// What is at the name of a folder a job makes below its target.
enum class TInTheWay
{
    LinkToAFolder, // a symbolic link to a folder outside the target
    File           // a regular file
};

struct TFolderInTheWayCase
{
    const char *sName = "";
    QStringList aArguments{};
    // May have several levels: with "0/1" the outer folder "0" is a real one and only the inner
    // name is taken.
    const char *sAtName = ""; // the folder's path below the target
    // Most rows put a link there; the row with a regular file sets this itself.
    TInTheWay iWhat = TInTheWay::LinkToAFolder;
};

void PrintTo(const TFolderInTheWayCase &c, std::ostream *out)
{
    *out << c.sName;
}

class CliFolderInTheWay : public ::testing::TestWithParam<TFolderInTheWayCase>
{
};

// Nothing is written through a link at a folder's name; the file that goes there fails with the
// reason, and whatever is there is left as it was.
TEST_P(CliFolderInTheWay, FailsTheFileAndWritesNothingThroughIt)
{
    const TFolderInTheWayCase &c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QDir root(dir.path());
    ASSERT_TRUE(root.mkpath(QStringLiteral("victim")));
    const QString victim = dir.filePath(QStringLiteral("victim"));
    // These are the names the job gives its own four files. If a link were followed, the job would
    // write over one of them, and the changed bytes would show it.
    for (const char *name : {"File0.txt", "File1.txt", "File2.txt", "File3.txt"})
        ASSERT_TRUE(WriteFile(victim + QLatin1Char('/') + QLatin1String(name), "theirs"));
    const QString atName = dir.filePath(QStringLiteral("out/") + QLatin1String(c.sAtName));
    // Makes the folders above the obstacle only: "out" for "0", "out/0" for "0/1". The name itself
    // must stay free for the link or the file that goes there next.
    ASSERT_TRUE(root.mkpath(QFileInfo(atName).path()));
    // The first argument is what the link points to, the second is where the link is made.
    if (c.iWhat == TInTheWay::LinkToAFolder)
        ASSERT_TRUE(QFile::link(victim, atName));
    else
        ASSERT_TRUE(WriteFile(atName, "a file"));

    // The row adds only the layout of the folders. The four files, their size and content are the
    // same for all rows, so the checks below can be shared.
    QStringList arguments = c.aArguments;
    arguments << Words({"-n", "4", "--size", "10", "-c", "letter:Z", "--json", "out"});
    const TProcessRun run = RunCliProgram(arguments, dir.path());
    ASSERT_TRUE(run.bFinished);
    // Status 1 and not 2: the command line is fine, and the trouble is met only while the files
    // are being made.
    EXPECT_EQ(run.iExitStatus, 1) << run.aErr.constData();

    // Every file there is as it was, and nothing was added.
    EXPECT_EQ(FileNames(victim),
              (QStringList{QStringLiteral("File0.txt"), QStringLiteral("File1.txt"),
                           QStringLiteral("File2.txt"), QStringLiteral("File3.txt")}));
    // The list of names alone would not notice a file overwritten under its own name, so the bytes
    // are read too.
    for (const QString &name : FileNames(victim))
        EXPECT_EQ(FileBytes(victim + QLatin1Char('/') + name), QByteArray("theirs"))
            << name.toStdString();
    // The obstacle itself must survive: not removed to make way for a folder, and still pointing
    // to the same place or holding the same bytes.
    if (c.iWhat == TInTheWay::LinkToAFolder)
        EXPECT_EQ(QFileInfo(atName).symLinkTarget(), victim);
    else
        EXPECT_EQ(FileBytes(atName), QByteArray("a file"));

    // The file meant for that folder (or one below it) failed, with the reason.
    const QString folder = QLatin1String(c.sAtName) + QLatin1Char('/');
    // Set only when a line for the blocked folder was seen. Without it the loop would pass if no
    // line matched. The prefix ends in a slash, so "0/" takes in "0/0/" but not a folder whose
    // name merely begins with 0; a line without a "folder" gives an empty string and is passed
    // over.
    bool failed = false;
    for (const QJsonObject &line : JsonLines(run.aOut)) {
        if (!line.value(QStringLiteral("folder")).toString().startsWith(folder))
            continue;
        EXPECT_EQ(line.value(QStringLiteral("status")).toString(), QStringLiteral("failed"));
        // The failure has to come before the first byte: nothing was written that would have to be
        // cleaned up somewhere else.
        EXPECT_EQ(line.value(QStringLiteral("bytes_written")).toInteger(), 0);
        failed = true;
    }
    EXPECT_TRUE(failed) << run.aOut.constData();
    // The link has a message of the program's own, because the system would simply follow it. A
    // regular file in the middle of a path is an error of the system, ENOTDIR, so its text is
    // taken from there.
    const QString reason = c.iWhat == TInTheWay::LinkToAFolder
                               ? QStringLiteral("a symbolic link is at a folder's name, and it is "
                                                "not followed")
                               : ErrnoText(ENOTDIR);
    EXPECT_TRUE(QString::fromLocal8Bit(run.aErr).contains(reason)) << run.aErr.constData();
}

// "--tree 1,2" is one level with folders 0 and 1; "2,2" has two levels, with 0/1 among the inner
// ones. In "2,1" the files belong in 0/0, below the link at 0, so every level of the path has to
// be looked at and not only the last. The row with "-j 2" has two writers at work while the link
// is in the way.
INSTANTIATE_TEST_SUITE_P(
    Table, CliFolderInTheWay,
    ::testing::Values(TFolderInTheWayCase{.sName = "LinkAtATreeFolder",
                                          .aArguments = Words({"--tree", "1,2"}),
                                          .sAtName = "0"},
                      TFolderInTheWayCase{.sName = "LinkAtALaterTreeFolder",
                                          .aArguments = Words({"--tree", "1,2"}),
                                          .sAtName = "1"},
                      TFolderInTheWayCase{.sName = "LinkAtAnInnerTreeLevel",
                                          .aArguments = Words({"--tree", "2,2"}),
                                          .sAtName = "0/1"},
                      TFolderInTheWayCase{.sName = "LinkAtAnOuterTreeLevel",
                                          .aArguments = Words({"--tree", "2,1"}),
                                          .sAtName = "0"},
                      TFolderInTheWayCase{.sName = "LinkAtAFolderOfFiles",
                                          .aArguments = Words({"--files-per-dir", "2"}),
                                          .sAtName = "0"},
                      TFolderInTheWayCase{.sName = "LinkAtAFolderOfTwoWriters",
                                          .aArguments = Words({"--tree", "1,2", "-j", "2"}),
                                          .sAtName = "0"},
                      TFolderInTheWayCase{.sName = "FileAtATreeFolder",
                                          .aArguments = Words({"--tree", "1,2"}),
                                          .sAtName = "1",
                                          .iWhat = TInTheWay::File}),
    TRowName());

// A file with other names (hard links) at a target name is replaced: the other names keep their
// bytes. A file with only the one name is emptied and written in place, as before.
TEST(CliSafety, AHardLinkAtAFileNameKeepsTheOtherNamesBytes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("out")));
    const QString theirs = dir.filePath(QStringLiteral("theirs"));
    ASSERT_TRUE(WriteFile(theirs, "someone else's bytes"));
    const QString linked = dir.filePath(QStringLiteral("out/File0.txt"));
    // A hard link works only within one file system, which holds here because both names are below
    // the same temporary folder. From now on the two names share one file.
    ASSERT_EQ(::link(QFile::encodeName(theirs).constData(), QFile::encodeName(linked).constData()),
              0);
    const QString own = dir.filePath(QStringLiteral("out/File1.txt"));
    // Longer than the ten new bytes, so that an old tail would be seen if the file were written in
    // place without being emptied first.
    ASSERT_TRUE(WriteFile(own, "an old file of this name only, longer than the new"));
    // The inode number is noted before any run. It is the only trace that tells a file written in
    // place from a new one put under the same name.
    struct stat ownBefore = {};
    ASSERT_EQ(::stat(QFile::encodeName(own).constData(), &ownBefore), 0);

    // Run with one writer and with two, since both have to treat existing files in the same way.
    for (const char *writers : {"1", "2"}) {
        const TProcessRun run = RunCliProgram(
            Words({"-n", "2", "--size", "10", "-c", "letter:Z", "-j", writers, "out"}), dir.path());
        ASSERT_TRUE(run.bFinished) << writers;
        EXPECT_EQ(run.iExitStatus, 0) << writers << run.aErr.constData();
        EXPECT_EQ(FileBytes(theirs), QByteArray("someone else's bytes")) << writers;
        EXPECT_EQ(FileBytes(linked), QByteArray("ZZZZZZZZZZ")) << writers;
        EXPECT_EQ(FileBytes(own), QByteArray("ZZZZZZZZZZ")) << writers;
        struct stat made = {};
        ASSERT_EQ(::stat(QFile::encodeName(linked).constData(), &made), 0);
        // One name means that File0.txt is now a file of its own and no longer the one that
        // "theirs" names.
        EXPECT_EQ(made.st_nlink, 1u) << writers;
        struct stat ownAfter = {};
        ASSERT_EQ(::stat(QFile::encodeName(own).constData(), &ownAfter), 0);
        // Same inode as before the first run: the file with a single name was reused, not replaced
        // by a new one.
        EXPECT_EQ(ownAfter.st_ino, ownBefore.st_ino) << writers;
    }
    struct stat kept = {};
    ASSERT_EQ(::stat(QFile::encodeName(theirs).constData(), &kept), 0);
    // The count has gone from 2 to 1: the job gave up its own name for the old file and left the
    // other one in place.
    EXPECT_EQ(kept.st_nlink, 1u);
}

#endif // Q_OS_UNIX

// ---- standard streams -------------------------------------------------------------------

// Started with standard streams closed, the program writes its lines nowhere, never into a file
// it opens: the manifest holds its lines only.
TEST(CliSafety, ClosedStandardStreamsLeaveTheManifestItsOwn)
{
    // An open takes the lowest free descriptor, so with 1 or 2 closed the manifest could get that
    // number, and lines meant for stdout or stderr would end up in it. The combinations leave
    // different numbers free.
    for (const char *closed : {"<&- >&- 2>&-", ">&-", "2>&-", ">&- 2>&-"}) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        // The redirections stand for %1, right after the program's arguments, so they close the
        // streams of the program only; echo still works and writes the status. "--progress" asks
        // for more output that could go astray.
        const QString script =
            QStringLiteral("\"$0\" -n 3 --size 5 -c letter:m --progress --manifest out/MANIFEST "
                           "out %1; echo $? >status")
                .arg(QLatin1String(closed));
        const TProcessRun run = RunCliFromShell(script, dir.path(), 60000);
        ASSERT_TRUE(run.bFinished) << closed;
        // Having nowhere to write its lines is no failure here, unlike a full disk or a reader
        // that has gone.
        EXPECT_EQ(FileBytes(dir.filePath(QStringLiteral("status"))).trimmed(), QByteArray("0"))
            << closed;
        const QStringList manifest =
            TextLines(FileBytes(dir.filePath(QStringLiteral("out/MANIFEST"))));
        // One line for each file of the job; the manifest does not list itself, although it lies
        // in the same folder.
        ASSERT_EQ(manifest.size(), 3) << closed << manifest.join(u'|').toStdString();
        // Anchored at both ends, so a piece of progress output before or after an entry on the
        // same line would spoil the match. Static, so the pattern is built once for all passes.
        static const QRegularExpression line(QStringLiteral("^[0-9a-f]{64}  File[0-2]\\.txt$"));
        for (const QString &text : manifest)
            EXPECT_TRUE(line.match(text).hasMatch()) << closed << " " << text.toStdString();
        // The exact list also shows that no stray file was made from the lines that had nowhere to
        // go.
        EXPECT_EQ(FileNames(dir.filePath(QStringLiteral("out"))),
                  (QStringList{QStringLiteral("File0.txt"), QStringLiteral("File1.txt"),
                               QStringLiteral("File2.txt"), QStringLiteral("MANIFEST")}))
            << closed;
    }
}

// ---- the locale ----------------------------------------------------------------------------

// A German locale writes sizes with a comma; file names keep the point, so that a script finds
// the same names wherever it runs. What the program shows follows the locale.
TEST(CliSafety, SizeNamesKeepThePointInAGermanLocale)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Built by hand and not through RunCliProgram, because this run needs an environment variable
    // of its own.
    TProcessOptions options;
    options.sProgram = CliProgramPath();
    // The sizes are 1536 and 1536 + 1024 = 2560 bytes, that is 1.50 and 2.50 KB. Both have
    // decimals, so a comma would be seen in either name.
    options.aArguments = Words({"-n", "2", "--grow", "1536,1024", "--naming", "size", "out"});
    options.sWorkDir = dir.path();
    // LC_ALL outranks LANG and the other LC_ variables, so the machine's own settings cannot get
    // in the way.
    options.aEnvironment.insert(QStringLiteral("LC_ALL"), QStringLiteral("de_DE.UTF-8"));
    const TProcessRun run = RunProcess(options);
    ASSERT_TRUE(run.bFinished);
    ASSERT_EQ(run.iExitStatus, 0) << run.aErr.constData();
    const QStringList lines = TextLines(run.aOut);
    // Two file lines and the summary. The first line is needed next, to see whether the locale was
    // taken up at all.
    ASSERT_EQ(lines.size(), 3) << run.aOut.constData();
    // The file lines show sizes in the program's locale; without German there, the names
    // prove nothing.
    if (!lines[0].contains(QStringLiteral("  1,50 KiB  ")))
        GTEST_SKIP() << "the program did not take the German locale from LC_ALL=de_DE.UTF-8: "
                     << lines[0].toStdString();
    // Reached only when the output did show "1,50 KiB", so a point in the names is the program's
    // doing and not a sign that the locale was missing.
    EXPECT_EQ(FileNames(dir.filePath(QStringLiteral("out"))),
              (QStringList{QStringLiteral("File1.50KB.txt"), QStringLiteral("File2.50KB.txt")}));
}

} // namespace
