// One file's bytes to standard output: the very bytes the file made on disk with the same
// options holds; a reader that leaves early, a full output and a terminal end it as coreutils'
// tools end.

#include "tests/support/file_checks.h"
#include "tests/support/named_rows.h"
#include "tests/support/process_runner.h"

#include <QCryptographicHash>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QByteArray Sha256(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

struct TStdoutCase
{
    const char *sName;
    QStringList aOptions;
};

const TStdoutCase kStdoutCases[] = {
    {"Zero", Words({"--size", "100K"})},
    {"Letter", Words({"--size", "3000", "-c", "letter:Q"})},
    {"Letters", Words({"--size", "1M", "-c", "letters", "--seed", "5"})},
    {"RandomBytes", Words({"--size", "3M", "-c", "random-bytes", "--seed", "7"})},
    {"RandomSize", Words({"--random", "10K,2M", "-c", "random-bytes", "--seed", "8"})},
    {"Compressible",
     Words({"--size", "2M", "-c", "random-bytes", "--compressible", "50", "--seed", "9"})},
    {"Dedupe", Words({"--size", "2M", "-c", "random-bytes", "--dedupe", "50", "--seed", "10"})},
    {"TotalOfOne", Words({"--total", "5000", "-n", "1", "-c", "letters", "--seed", "3"})},
    {"Empty", Words({"--size", "0"})},
};

class CliStdout : public ::testing::TestWithParam<TStdoutCase>
{
};

// Through the real program: the bytes on standard output, by --stdout and by FOLDER -, are the
// file made on disk with the same options, digest for digest.
TEST_P(CliStdout, TheBytesOfTheFileOnDisk)
{
    const TStdoutCase &c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const TProcessRun made = RunCliProgram(c.aOptions + Words({"-q", "out"}), dir.path());
    ASSERT_TRUE(made.bFinished && made.iExitStatus == 0) << made.aErr.data();
    const QByteArray onDisk = FileBytes(dir.filePath(QStringLiteral("out/File0.txt")));
    for (const char *target : {"--stdout", "-"}) {
        SCOPED_TRACE(target);
        const TProcessRun piped = RunCliProgram(c.aOptions + Words({target}), dir.path());
        ASSERT_TRUE(piped.bFinished);
        EXPECT_EQ(piped.iExitStatus, 0) << piped.aErr.data();
        EXPECT_TRUE(piped.aErr.isEmpty()) << piped.aErr.data();
        EXPECT_EQ(piped.aOut.size(), onDisk.size());
        EXPECT_EQ(Sha256(piped.aOut), Sha256(onDisk));
    }
    // Nothing but the folder made on disk: no folder named "-".
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{QStringLiteral("out")});
}

INSTANTIATE_TEST_SUITE_P(Table, CliStdout, ::testing::ValuesIn(kStdoutCases), TRowName());

// The shell's words for one run into a reader and what it left: its status and stderr into
// files beside.
struct TPipeEnd
{
    const char *sName;
    const char *sScript; // "$0" is the program; its status goes to ./status, its stderr to ./err
    const char *sStatus;
    const char *sErr;
};

const TPipeEnd kPipeEnds[] = {
    // A reader that leaves early: killed by SIGPIPE, as head -c and cat are, nothing told.
    {"ReaderLeavesEarly",
     "{ \"$0\" --stdout --size 1G 2>err; echo $? >status; } | head -c 10 >/dev/null", "141\n", ""},
    // Started with SIGPIPE ignored, the closed pipe is a write error, told as cat tells it.
    {"ReaderLeavesEarlyWithSigpipeIgnored",
     "trap '' PIPE; { \"$0\" --stdout --size 1G 2>err; echo $? >status; } | head -c 10 "
     ">/dev/null",
     "1\n", "plenwick-cli: write error: Broken pipe\n"},
    {"FullOutput", "\"$0\" --stdout --size 1M >/dev/full 2>err; echo $? >status", "1\n",
     "plenwick-cli: write error: No space left on device\n"},
};

class CliStdoutEnd : public ::testing::TestWithParam<TPipeEnd>
{
};

TEST_P(CliStdoutEnd, EndsAsCoreutilsEnd)
{
    const TPipeEnd &c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const TProcessRun run = RunCliFromShell(QLatin1String(c.sScript), dir.path());
    ASSERT_TRUE(run.bFinished);
    EXPECT_EQ(FileBytes(dir.filePath(QStringLiteral("status"))), QByteArray(c.sStatus));
    EXPECT_EQ(FileBytes(dir.filePath(QStringLiteral("err"))), QByteArray(c.sErr));
    EXPECT_EQ(FileNames(dir.path()),
              (QStringList{QStringLiteral("err"), QStringLiteral("status")}));
}

INSTANTIATE_TEST_SUITE_P(Table, CliStdoutEnd, ::testing::ValuesIn(kPipeEnds), TRowName());

// A terminal gets no bytes: the run is refused with the reason.
TEST(CliStdoutEnd, ATerminalIsRefused)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TTerminalOptions options;
    options.aProcess.sProgram = CliProgramPath();
    options.aProcess.aArguments = Words({"--stdout", "-c", "random-bytes"});
    options.aProcess.sWorkDir = dir.path();
    options.aProcess.iTimeoutMs = 60000;
    const TTerminalRun run = RunInTerminal(options);
    ASSERT_TRUE(run.bFinished);
    EXPECT_EQ(run.iExitStatus, 2);
    EXPECT_EQ(run.aOutput,
              QByteArray("plenwick-cli: standard output is a terminal; --stdout writes "
                         "a file's bytes to a pipe or a file: add '| COMMAND' or "
                         "'> FILE'\r\n"));
    EXPECT_TRUE(FileNames(dir.path()).isEmpty());
}

} // namespace
