// How a run ends: stopped by a signal, out of disk space, or unable to write.
#include "tests/support/file_checks.h"
#include "tests/support/named_rows.h"
#include "tests/support/process_runner.h"
#include "tests/support/scratch_mount.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>
#include <limits>
#include <ostream>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// A case of a table that is one choice, named for its test.
struct TNamedChoice
{
    // The tables below fill this with string literals, so the bare pointer stays valid for the
    // whole life of the test program.
    const char *sName = "";
    // Its meaning depends on the suite: a signal number for CliStopSignal, a zero or non-zero
    // switch for CliNamedPipe and CliFolderNotMade.
    int iValue = 0;
};

// GoogleTest finds this through argument-dependent lookup and prints the case by name in failure
// messages instead of dumping the bytes of the struct. It has to stay in the namespace of
// TNamedChoice to be found.
void PrintTo(const TNamedChoice &choice, std::ostream *out)
{
    *out << choice.sName;
}

#ifdef Q_OS_LINUX

// 20 * 1024 * 1024 bytes. The length of a stopped file is checked to be a multiple of this, so it
// has to match the piece the program finishes before it obeys a signal.
constexpr qint64 kChunk = 20971520;

class CliStopSignal : public ::testing::TestWithParam<TNamedChoice>
{
};

// Asks for three files of 2 GiB, large enough for the signal to land while the first is still
// being written, then holds three accounts of the stop against one another: the exit status, the
// JSON lines and what is on disk.
TEST_P(CliStopSignal, FinishesTheChunkClosesTheFileAndExits130)
{
    const int signalNumber = GetParam().iValue;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("out"));
    const QString first = folder + QStringLiteral("/File0.txt");
    // Both flags are set inside the callback and checked after RunProcess returns. An ASSERT
    // inside the lambda would leave just the lambda, not the test.
    bool growing = false;
    bool signalled = false;
    const TProcessRun run = RunProcess(
        {.sProgram = CliProgramPath(),
         .aArguments = {QStringLiteral("-n"), QStringLiteral("3"), QStringLiteral("--size"),
                        QStringLiteral("2"), QStringLiteral("-u"), QStringLiteral("GiB"),
                        QStringLiteral("--json"), folder},
         .iTimeoutMs = 120000,
         .aWhileRunning = [&](qint64 pid) {
             // Signal once the first file has started to grow.
             for (int i = 0; i < 60000 && !growing; ++i) {
                 // A new QFileInfo is built in each round because one object may keep the size it
                 // read first. A file that does not exist yet has size 0 and so counts as not
                 // growing.
                 growing = QFileInfo(first).size() > 0;
                 // With 1 ms of sleep per round, 60000 rounds take at least a minute, against a
                 // limit of two minutes for the run as a whole.
                 if (!growing)
                     QThread::msleep(1);
             }
             // If the file never grew, SIGKILL ends the child so that it does not go on writing up
             // to 6 GiB. The check of growing then fails the test.
             signalled = ::kill(pid_t(pid), growing ? signalNumber : SIGKILL) == 0;
         }});
    // Checked before the exit status, which says nothing about signal handling if the child was
    // ended by SIGKILL.
    ASSERT_TRUE(growing);
    ASSERT_TRUE(signalled);
    ASSERT_TRUE(run.bFinished) << signalNumber;
    // Shells report a death by SIGINT as 128 + 2 = 130. The program gives this one status for all
    // three signals, so SIGTERM does not show as 143 nor SIGHUP as 129.
    EXPECT_EQ(run.iExitStatus, 130) << signalNumber;

    const QList<QJsonObject> lines = JsonLines(run.aOut);
    // The least there can be is the line of the stopped file and the summary. Each file finished
    // before the stop adds one line in front of them.
    ASSERT_GE(lines.size(), 2) << signalNumber;
    const QJsonObject &summary = lines.constLast();
    EXPECT_EQ(summary.value(QStringLiteral("status")).toString(), QStringLiteral("cancelled"));
    EXPECT_EQ(summary.value(QStringLiteral("exit_status")).toInteger(), 130);

    // Every file before the stopped one is whole; the stopped one holds whole chunks; no
    // file after it was begun.
    const QJsonObject &stopped = lines.at(lines.size() - 2);
    EXPECT_EQ(stopped.value(QStringLiteral("status")).toString(), QStringLiteral("cancelled"));
    // Leaves out the last two lines, the stopped file and the summary. With exactly two lines the
    // loop has nothing to check.
    for (int i = 0; i + 2 < lines.size(); ++i)
        EXPECT_EQ(lines.at(i).value(QStringLiteral("status")).toString(), QStringLiteral("done"));
    // A stop in the second file gives three lines: one done, one cancelled, one summary, so
    // files_done is 3 - 2 = 1.
    EXPECT_EQ(summary.value(QStringLiteral("files_done")).toInteger(), lines.size() - 2);
    const QString stoppedPath = stopped.value(QStringLiteral("path")).toString();
    // The length on disk is the yardstick for the byte counts that the file's line and the summary
    // report.
    const qint64 length = QFileInfo(stoppedPath).size();
    EXPECT_GT(length, 0);
    // 2 << 30 is 2147483648, one more than a 32-bit int can hold, hence the cast before the shift.
    EXPECT_LT(length, qint64(2) << 30);
    // 2 GiB is 102.4 chunks, so a file written to its full size would fail this too. A multiple of
    // the chunk means the write ended between two chunks.
    EXPECT_EQ(length % kChunk, 0) << length;
    EXPECT_EQ(stopped.value(QStringLiteral("bytes_written")).toInteger(), length);
    // One file on disk for each line but the summary: nothing was begun after the stop and no
    // extra file was left.
    EXPECT_EQ(FileNames(folder).size(), lines.size() - 1);
    // The summary names the file left behind, with the bytes it got of its size.
    const QJsonObject partial = summary.value(QStringLiteral("partial_file")).toObject();
    EXPECT_EQ(partial.value(QStringLiteral("path")).toString(), stoppedPath);
    EXPECT_EQ(partial.value(QStringLiteral("bytes_written")).toInteger(), length);
    EXPECT_EQ(partial.value(QStringLiteral("size")).toInteger(), qint64(2) << 30);
}

// A signal at the first moment the program handles it, before its job has begun or as it
// begins: the run ends as a stopped run does, with its summary, and no file is made whole.
TEST_P(CliStopSignal, AtTheFirstMomentItIsHandledEndsTheRunWith130)
{
    const int signalNumber = GetParam().iValue;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("out"));
    bool caught = false;
    bool signalled = false;
    const TProcessRun run = RunProcess(
        {.sProgram = CliProgramPath(),
         .aArguments = {QStringLiteral("-n"), QStringLiteral("3"), QStringLiteral("--size"),
                        QStringLiteral("2"), QStringLiteral("-u"), QStringLiteral("GiB"),
                        QStringLiteral("--json"), folder},
         .iTimeoutMs = 120000,
         .aWhileRunning = [&](qint64 pid) {
             // The signal has to wait for the handler: sent earlier, it would take its default
             // action and end the process with no summary and no status 130.
             caught = WaitUntilCaught(pid, signalNumber, 60000);
             // Falls back to SIGKILL when the handler was not seen in time, so the child does not
             // run on until its own limit.
             signalled = ::kill(pid_t(pid), caught ? signalNumber : SIGKILL) == 0;
         }});
    ASSERT_TRUE(caught);
    ASSERT_TRUE(signalled);
    ASSERT_TRUE(run.bFinished) << signalNumber;
    EXPECT_EQ(run.iExitStatus, 130) << run.aErr.constData();
    const QList<QJsonObject> lines = JsonLines(run.aOut);
    // One line is enough here: a stop before the first file was begun leaves just the summary.
    ASSERT_GE(lines.size(), 1) << run.aOut.constData();
    const QJsonObject &summary = lines.constLast();
    EXPECT_EQ(summary.value(QStringLiteral("status")).toString(), QStringLiteral("cancelled"));
    EXPECT_EQ(summary.value(QStringLiteral("exit_status")).toInteger(), 130);
    EXPECT_EQ(summary.value(QStringLiteral("files_done")).toInteger(), 0);
    // At most the first file was begun, and it was stopped.
    EXPECT_LE(lines.size(), 2);
    // Runs once when the first file had been begun and not at all when the summary stands alone.
    for (int i = 0; i + 1 < lines.size(); ++i)
        EXPECT_EQ(lines.at(i).value(QStringLiteral("status")).toString(),
                  QStringLiteral("cancelled"));
    EXPECT_LE(FileNames(folder).size(), 1);
}

// Three signals and two tests make six runs. The default action of all three is to end the
// process, so a summary and status 130 show that the program handles each of them itself.
INSTANTIATE_TEST_SUITE_P(Signals, CliStopSignal,
                         ::testing::Values(TNamedChoice{.sName = "Interrupt", .iValue = SIGINT},
                                           TNamedChoice{.sName = "Terminate", .iValue = SIGTERM},
                                           TNamedChoice{.sName = "HangUp", .iValue = SIGHUP}),
                         TRowName());

// Sizes that add up past the largest 64-bit number: the summary and the progress stay at the
// largest, never below zero.
TEST(CliEnds, SparseSizesPastTheLargestSumStayAtTheLargest)
{
    TScratchMount scratch(QStringLiteral("size=1m"));
    if (!scratch.Ready()) {
        std::printf("skipped: %s\n", scratch.SkipReason().c_str());
        GTEST_SKIP() << scratch.SkipReason();
    }
    // Each file is 4 EiB, or 2^62 bytes. Two of them add up to 2^63, one past the largest qint64,
    // so the sum leaves the range at the second file and would be 12 EiB at the third.
    const QStringList job =
        Words({"-n", "3", "--size", "4E", "--allocate", "sparse", "--progress", "out"});
    // Appends to a copy, so that job stays without --json for the text run below.
    const TProcessRun json =
        RunCliProgram(QStringList(job) << QStringLiteral("--json"), scratch.Root());
    ASSERT_TRUE(json.bFinished);
    ASSERT_EQ(json.iExitStatus, 0) << json.aErr.constData();
    const QList<QJsonObject> lines = JsonLines(json.aOut);
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines.at(2).value(QStringLiteral("bytes_written")).toInteger(), qint64(4) << 60);
    // One file of 2^62 bytes still fits and is reported exactly; the sum of three is held at 2^63
    // - 1 instead of wrapping round.
    EXPECT_EQ(lines.at(3).value(QStringLiteral("bytes_written")).toInteger(),
              std::numeric_limits<qint64>::max());
    EXPECT_EQ(QFileInfo(scratch.PathOf(QStringLiteral("out/File2.txt"))).size(), qint64(4) << 60);

    // Repeats the job in the same mount, where the files of the JSON run already lie, to check the
    // same total as people read it.
    const TProcessRun text = RunCliProgram(job, scratch.Root());
    ASSERT_TRUE(text.bFinished);
    ASSERT_EQ(text.iExitStatus, 0) << text.aErr.constData();
    // A dash directly before a digit is how a sum that wrapped below zero would show in text.
    static const QRegularExpression negative(QStringLiteral("-[0-9]"));
    // The capped total of 2^63 - 1 bytes is shown rounded, as 8.00 EiB.
    const QStringList summary = TextLines(text.aOut).filter(QStringLiteral(" files done"));
    ASSERT_EQ(summary.size(), 1) << text.aOut.constData();
    EXPECT_FALSE(summary.constFirst().contains(negative)) << summary.constFirst().toStdString();
    // Made as holes: their length is told, and no rate of bytes written.
    EXPECT_TRUE(summary.constFirst().contains(
        QStringLiteral("3 of 3 files done, 8.00 EiB made as holes in ")))
        << summary.constFirst().toStdString();
    for (const QByteArray &err : {json.aErr, text.aErr}) {
        const QStringList progress = TextLines(err);
        // Without this, a run that wrote no progress would pass the loop below with nothing
        // checked.
        ASSERT_FALSE(progress.isEmpty());
        for (const QString &line : progress)
            EXPECT_FALSE(line.contains(negative)) << line.toStdString();
    }
}

// Asks for four files of 3 MiB on 8 MiB. Two fit, the third does not, and the run ends there, so
// the fourth gets no line.
TEST(CliEnds, NotEnoughFreeSpaceStopsBeforeTheFileWithExit3)
{
    // A small file system of its own, mounted for the test; needs root. The folder is given
    // relative to the working folder, the mount point.
    TScratchMount small(QStringLiteral("size=8m"));
    if (!small.Ready()) {
        std::printf("skipped: %s\n", small.SkipReason().c_str());
        GTEST_SKIP() << small.SkipReason();
    }
    const QString mountPoint = small.Root();
    const TProcessRun run = RunCliProgram(
        {QStringLiteral("-n"), QStringLiteral("4"), QStringLiteral("--size"), QStringLiteral("3"),
         QStringLiteral("-u"), QStringLiteral("MiB"), QStringLiteral("-c"),
         QStringLiteral("letter:D"), QStringLiteral("--json"), QStringLiteral("out")},
        mountPoint);
    ASSERT_TRUE(run.bFinished);
    EXPECT_EQ(run.iExitStatus, 3);
    // The file that did not fit, the bytes it takes and the bytes free.
    const QStringList errors = TextLines(run.aErr);
    ASSERT_EQ(errors.size(), 1) << run.aErr.toStdString();
    // Capture 1 is the path and capture 2 the free bytes. The free amount depends on what the file
    // system takes for itself, so the pattern leaves its figure and unit open, while 3145728 is
    // exactly 3 MiB.
    static const QRegularExpression noRoom(
        QStringLiteral("^plenwick-cli: not enough free disk space for (.*): it takes 3145728 "
                       "bytes \\(3.00 MiB\\) and only ([0-9]+) bytes \\([0-9.]+ (B|KiB|MiB)\\) "
                       "are free$"));
    const QRegularExpressionMatch match = noRoom.match(errors.constFirst());
    ASSERT_TRUE(match.hasMatch()) << errors.constFirst().toStdString();
    // The path is told in full although the folder was given as a relative one. Numbering starts
    // at 0, so File2 is the third file.
    EXPECT_EQ(match.captured(1), mountPoint + QStringLiteral("/out/File2.txt"));
    // Two files take 6291456 of 8388608 bytes, which leaves at most 2097152.
    EXPECT_LE(match.captured(2).toLongLong(), 3145728);
    const QList<QJsonObject> lines = JsonLines(run.aOut);
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines.at(0).value(QStringLiteral("status")).toString(), QStringLiteral("done"));
    EXPECT_EQ(lines.at(1).value(QStringLiteral("status")).toString(), QStringLiteral("done"));
    // The file that did not fit counts as cancelled with no bytes, while the summary gives the
    // cause as no_room.
    EXPECT_EQ(lines.at(2).value(QStringLiteral("status")).toString(), QStringLiteral("cancelled"));
    EXPECT_EQ(lines.at(2).value(QStringLiteral("bytes_written")).toInteger(), 0);
    EXPECT_EQ(lines.at(3).value(QStringLiteral("status")).toString(), QStringLiteral("no_room"));
    EXPECT_EQ(lines.at(3).value(QStringLiteral("files_done")).toInteger(), 2);
    EXPECT_EQ(lines.at(3).value(QStringLiteral("exit_status")).toInteger(), 3);
    // The file that did not fit was never begun.
    EXPECT_FALSE(lines.at(3).contains(QStringLiteral("partial_file")));

    const QString folder = mountPoint + QStringLiteral("/out");
    // File2.txt must not be there even as an empty file, since the space is checked before the
    // file is made.
    EXPECT_EQ(FileNames(folder),
              (QStringList{QStringLiteral("File0.txt"), QStringLiteral("File1.txt")}));
    for (const QString &name : FileNames(folder)) {
        const QByteArray data = FileBytes(folder + QLatin1Char('/') + name);
        EXPECT_EQ(data.size(), 3145728);
        EXPECT_TRUE(AllBytesAre(data, 'D'));
    }
}

// A named pipe where a file is to go, with or without a reader that never reads: it is left
// alone and the file counts as one that cannot be made, at once.
class CliNamedPipe : public ::testing::TestWithParam<TNamedChoice>
{
};

TEST_P(CliNamedPipe, InTheWayFailsInsteadOfWaiting)
{
    const bool withReader = GetParam().iValue != 0;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("out")));
    const QString pipe = dir.filePath(QStringLiteral("out/File0.txt"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    // Without O_NONBLOCK, opening a pipe for reading waits for a writer, and the test would hang
    // here before the program had started.
    const int reader =
        withReader ? ::open(QFile::encodeName(pipe).constData(), O_RDONLY | O_NONBLOCK) : -1;
    const TProcessRun run =
        RunCliProgram({QStringLiteral("--size"), QStringLiteral("1"), QStringLiteral("-u"),
                       QStringLiteral("MiB"), QStringLiteral("out")},
                      dir.path(), 60000);
    char byte = 0;
    // With the writer gone, reading an empty pipe gives 0; a single byte written by the program
    // would give 1. Without a reader there is nothing to read and 0 stands in.
    const ssize_t got = withReader ? ::read(reader, &byte, 1) : 0;
    // Closed before the ASSERT below, which would return from the test and leave the descriptor
    // open.
    if (reader >= 0)
        ::close(reader);
    ASSERT_TRUE(run.bFinished) << withReader;
    EXPECT_EQ(run.iExitStatus, 1);
    EXPECT_EQ(
        TextLines(run.aErr),
        QStringList{QStringLiteral("plenwick-cli: cannot write %1: Not a regular file").arg(pipe)});
    EXPECT_EQ(got, 0) << "bytes went into the pipe";
    // Unlike an ordinary file of that name, the pipe is not replaced.
    EXPECT_TRUE(QFileInfo(pipe).exists());
}

// The two cases differ for a writer: a plain open for writing waits as long as nobody reads, but
// succeeds at once when a reader is there.
INSTANTIATE_TEST_SUITE_P(Readers, CliNamedPipe,
                         ::testing::Values(TNamedChoice{.sName = "WithoutReader", .iValue = 0},
                                           TNamedChoice{.sName = "WithAReaderThatNeverReads",
                                                        .iValue = 1}),
                         TRowName());

#endif // Q_OS_LINUX

// Stands outside the Linux block, so it is built on other systems too. A non-zero iValue asks for
// JSON output.
class CliFolderNotMade : public ::testing::TestWithParam<TNamedChoice>
{
};

TEST_P(CliFolderNotMade, FailsWithThePathAndTheReason)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // An ordinary file stands where the path needs a folder, so plain.txt/sub cannot be made.
    const QString plain = dir.filePath(QStringLiteral("plain.txt"));
    ASSERT_TRUE(WriteFile(plain, "a file, not a folder"));

    const bool json = GetParam().iValue != 0;
    QStringList arguments{QStringLiteral("-n"),           QStringLiteral("2"),
                          QStringLiteral("--size"),       QStringLiteral("1"),
                          QStringLiteral("-u"),           QStringLiteral("B"),
                          QStringLiteral("plain.txt/sub")};
    // Put in front so that the folder stays the last argument.
    if (json)
        arguments.prepend(QStringLiteral("--json"));
    const TProcessRun run = RunCliProgram(arguments, dir.path());
    ASSERT_TRUE(run.bFinished);
    EXPECT_EQ(run.iExitStatus, 1);
    const QString path = dir.filePath(QStringLiteral("plain.txt/sub/File0.txt"));
    EXPECT_EQ(
        TextLines(run.aErr),
        QStringList{QStringLiteral("plenwick-cli: cannot write %1: Not a directory").arg(path)});
    if (json) {
        const QList<QJsonObject> lines = JsonLines(run.aOut);
        // The failed first file and the summary. The second file has no line because the run ends
        // at the first failure.
        ASSERT_EQ(lines.size(), 2);
        EXPECT_EQ(lines.at(0).value(QStringLiteral("status")).toString(), QStringLiteral("failed"));
        EXPECT_EQ(lines.at(0).value(QStringLiteral("path")).toString(), path);
        EXPECT_EQ(lines.at(1).value(QStringLiteral("status")).toString(), QStringLiteral("failed"));
        EXPECT_EQ(lines.at(1).value(QStringLiteral("exit_status")).toInteger(), 1);
        EXPECT_TRUE(lines.at(1).value(QStringLiteral("message")).toString().contains(path));
    } else {
        const QStringList lines = TextLines(run.aOut);
        ASSERT_EQ(lines.size(), 2);
        EXPECT_EQ(lines.at(0), QStringLiteral("File0.txt  1 B  Failed"));
        // The total counts the files asked for, including the second, which has no line of its
        // own.
        EXPECT_TRUE(lines.at(1).startsWith(QStringLiteral("Failed: 0 of 2 files done")));
    }
    // The file in the way must keep its bytes: it is neither replaced by a folder nor emptied.
    EXPECT_EQ(FileBytes(plain), QByteArray("a file, not a folder"));
}

INSTANTIATE_TEST_SUITE_P(Outputs, CliFolderNotMade,
                         ::testing::Values(TNamedChoice{.sName = "Text", .iValue = 0},
                                           TNamedChoice{.sName = "Json", .iValue = 1}),
                         TRowName());

} // namespace
