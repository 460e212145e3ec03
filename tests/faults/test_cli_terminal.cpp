// The command-line program stopped in a free-space query (the preloaded library) while what a
// terminal does to it happens: the terminal is narrowed, and every progress line drawn then must
// fit the new width; a stop signal or a hang-up comes, and the run ends as it says.
#include "tests/support/file_checks.h"
#include "tests/support/named_rows.h"
#include "tests/support/process_runner.h"

#include <QByteArrayList>
#include <QFileInfo>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <ostream>

namespace {

#ifdef Q_OS_LINUX

// Columns on a terminal, counted apart from the program: the katakana and kanji of the test's
// names take two each, everything else here one.
int Columns(const QString &text)
{
    int columns = 0;
    for (const char32_t c : text.toUcs4())
        columns += (c >= 0x3000 && c <= 0x9FFF) ? 2 : 1;
    return columns;
}

// The progress lines in terminal output: each drawing starts at the line's start ("\r") and
// ends by wiping the rest of the line (ESC [K).
QStringList ProgressLines(const QByteArray &output)
{
    QStringList lines;
    for (const QByteArray &part : output.split('\r')) {
        if (!part.endsWith("\x1b[K"))
            continue;
        const QString text = QString::fromUtf8(part.chopped(3));
        if (!text.isEmpty())
            lines << text;
    }
    return lines;
}

TEST(CliTerminal, EveryProgressLineFitsTheWidthTheTerminalHasWhenItIsDrawn)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString name = QStringLiteral("ファイル名_%s_with_a_name_longer_than_the_terminal.txt");
    TTerminalOptions options;
    options.aProcess.sProgram = CliProgramPath();
    options.aProcess.aArguments = {
        QStringLiteral("-n"), QStringLiteral("6"),   QStringLiteral("--size"), QStringLiteral("3"),
        QStringLiteral("-u"), QStringLiteral("MiB"), QStringLiteral("--name"), name,
        QStringLiteral("out")};
    options.aProcess.sWorkDir = dir.path();
    options.aProcess.aEnvironment = {
        {QStringLiteral("LD_PRELOAD"), QStringLiteral(PLENWICK_FAULT_SHIM_PATH)},
        {QStringLiteral("PLENWICK_FAULT_STOP_AT_CLOSE"),
         QString(name).replace(QStringLiteral("%s"), QStringLiteral("1"))}};
    QString asan = qEnvironmentVariable("ASAN_OPTIONS");
    asan += QStringLiteral("%1verify_asan_link_order=0").arg(asan.isEmpty() ? "" : ":");
    options.aProcess.aEnvironment.insert(QStringLiteral("ASAN_OPTIONS"), asan);
    options.aProcess.iTimeoutMs = 120000;
    options.iColumns = 200;

    // Stopped as its second file is closed, the program gets a terminal of 72 columns.
    constexpr int kNarrow = 72;
    qsizetype resizedAt = -1;
    bool stopped = false;
    const TTerminalRun run = RunInTerminal(options, [&](TTerminal &terminal) {
        stopped = ContinueAfterStop(
            terminal.Pid(),
            [&] {
                qsizetype before = -1;
                while (before != terminal.Output().size()) {
                    before = terminal.Output().size();
                    terminal.ReadAvailable(20);
                }
                resizedAt = terminal.Output().size();
                EXPECT_TRUE(terminal.Resize(kNarrow, 24));
            },
            120000);
    });
    ASSERT_TRUE(stopped);
    ASSERT_TRUE(run.bFinished) << run.aOutput.constData();
    EXPECT_EQ(run.iExitStatus, 0) << run.aOutput.constData();
    ASSERT_GE(resizedAt, 0);

    static const QRegularExpression facts(
        QStringLiteral("^([0-6]) of 6 files  [0-9.]+ (B|KiB|MiB) of 18\\.00 MiB  [0-9]+%  "
                       "([0-9.]+ (B|KiB|MiB|GiB)|--)/s  ETA [0-9-]+:[0-9-]+(  (.*))?$"));
    const struct
    {
        QByteArray aOutput;
        int iColumns;
    } stretches[] = {{run.aOutput.left(resizedAt), 200}, {run.aOutput.mid(resizedAt), kNarrow}};
    for (const auto &stretch : stretches) {
        const QStringList lines = ProgressLines(stretch.aOutput);
        EXPECT_FALSE(lines.isEmpty()) << "no line drawn at " << stretch.iColumns << " columns";
        for (const QString &line : lines) {
            const std::string shown = line.toStdString();
            EXPECT_LT(Columns(line), stretch.iColumns) << shown;
            const QRegularExpressionMatch match = facts.match(line);
            ASSERT_TRUE(match.hasMatch()) << shown;
            // The name gives way, whole at the start and cut once narrowed. Every file is
            // done, so the one being written is the one after those done.
            const QString file = match.captured(6);
            const QString whole = QString(name).replace(QStringLiteral("%s"), match.captured(1));
            if (file.isEmpty())
                continue;
            EXPECT_TRUE(whole.startsWith(file)) << shown;
            if (stretch.iColumns == kNarrow)
                EXPECT_LT(Columns(file), Columns(whole)) << shown;
            else
                EXPECT_EQ(Columns(file), Columns(whole)) << shown;
        }
    }
}

// The environment that makes the program stop itself in its first free-space query below
// folder, until it is let go on.
QMap<QString, QString> StopInFirstFreeSpaceQuery(const QString &folder)
{
    QString asan = qEnvironmentVariable("ASAN_OPTIONS");
    asan += QStringLiteral("%1verify_asan_link_order=0").arg(asan.isEmpty() ? "" : ":");
    return {{QStringLiteral("LD_PRELOAD"), QStringLiteral(PLENWICK_FAULT_SHIM_PATH)},
            {QStringLiteral("PLENWICK_FAULT_PREFIX"), folder},
            {QStringLiteral("PLENWICK_FAULT_MODE"), QStringLiteral("stop")},
            {QStringLiteral("PLENWICK_FAULT_AFTER"), QStringLiteral("0")},
            {QStringLiteral("ASAN_OPTIONS"), asan}};
}

struct TSignalAtStopCase
{
    const char *sName = "";
    QStringList aArguments{};
    int iSignal = SIGINT;
    bool bStartIgnored = false; // the program is started with the signal ignored (nohup)
    int iExitStatus = 130;
};

void PrintTo(const TSignalAtStopCase &c, std::ostream *out)
{
    *out << c.sName;
}

class CliSignalAtStop : public ::testing::TestWithParam<TSignalAtStopCase>
{
};

// The signal comes while the program waits in its first free-space query: on a dry run, or
// before a run's first file. A stop signal ends either with 130 and makes nothing; one the
// program was started ignoring changes nothing.
TEST_P(CliSignalAtStop, EndsTheRunAsTheSignalSays)
{
    const TSignalAtStopCase &c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TProcessOptions options;
    options.sProgram = QStringLiteral("/bin/sh");
    const QString ignore =
        c.bStartIgnored ? QStringLiteral("trap '' %1; ").arg(c.iSignal) : QString();
    options.aArguments =
        QStringList{QStringLiteral("-c"), ignore + QStringLiteral("exec \"$0\" \"$@\""),
                    CliProgramPath()}
        << c.aArguments << QStringLiteral("--json") << QStringLiteral("out");
    options.sWorkDir = dir.path();
    options.aEnvironment = StopInFirstFreeSpaceQuery(dir.path());
    options.iTimeoutMs = 120000;
    bool stopped = false;
    options.aWhileRunning = [&](qint64 pid) {
        stopped = ContinueAfterStop(
            pid, [&] { EXPECT_EQ(::kill(pid_t(pid), c.iSignal), 0); }, 60000);
    };
    const TProcessRun run = RunProcess(options);
    ASSERT_TRUE(stopped);
    ASSERT_TRUE(run.bFinished) << run.aErr.constData();
    EXPECT_EQ(run.iExitStatus, c.iExitStatus) << run.aErr.constData();
    const QList<QJsonObject> lines = JsonLines(run.aOut);
    const bool dryRun = c.aArguments.contains(QStringLiteral("--dry-run"));
    if (c.iExitStatus == 0) {
        // Every file made whole, as without the signal.
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_EQ(lines.constLast().value(QStringLiteral("exit_status")).toInteger(), 0);
        if (!dryRun) {
            EXPECT_EQ(lines.constLast().value(QStringLiteral("files_done")).toInteger(), 3);
        }
        return;
    }
    if (dryRun) {
        EXPECT_TRUE(lines.isEmpty()) << run.aOut.constData();
        EXPECT_EQ(TextLines(run.aErr),
                  QStringList{QStringLiteral("plenwick-cli: the dry run was stopped")});
        EXPECT_TRUE(EntriesBelow(dir.path()).isEmpty());
        return;
    }
    // Stopped in the room check of its first file, begun then: that file is told by what it
    // holds (its one piece written whole: done), the summary says the run was stopped, and no
    // file after it was begun.
    ASSERT_EQ(lines.size(), 2) << run.aOut.constData();
    const QJsonObject &first = lines.constFirst();
    EXPECT_EQ(first.value(QStringLiteral("name")).toString(), QStringLiteral("File0.txt"));
    EXPECT_EQ(first.value(QStringLiteral("status")).toString(), QStringLiteral("done"));
    EXPECT_EQ(first.value(QStringLiteral("bytes_written")).toInteger(), 100 * 1024);
    EXPECT_EQ(lines.constLast().value(QStringLiteral("status")).toString(),
              QStringLiteral("cancelled"));
    EXPECT_EQ(lines.constLast().value(QStringLiteral("files_done")).toInteger(), 1);
    EXPECT_EQ(lines.constLast().value(QStringLiteral("exit_status")).toInteger(), 130);
    const QString folder = dir.filePath(QStringLiteral("out"));
    const QStringList names = FileNames(folder);
    EXPECT_LE(names.size(), 1) << names.join(u' ').toStdString();
    if (!names.isEmpty()) {
        EXPECT_EQ(QFileInfo(folder + QStringLiteral("/File0.txt")).size(),
                  first.value(QStringLiteral("bytes_written")).toInteger());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, CliSignalAtStop,
    ::testing::Values(TSignalAtStopCase{.sName = "DryRunInterrupted",
                                        .aArguments = Words({"-n", "5", "--dry-run"}),
                                        .iSignal = SIGINT},
                      TSignalAtStopCase{.sName = "DryRunHungUp",
                                        .aArguments = Words({"-n", "5", "--dry-run"}),
                                        .iSignal = SIGHUP},
                      TSignalAtStopCase{.sName = "DryRunHungUpIgnored",
                                        .aArguments = Words({"-n", "5", "--dry-run"}),
                                        .iSignal = SIGHUP,
                                        .bStartIgnored = true,
                                        .iExitStatus = 0},
                      TSignalAtStopCase{.sName = "RunTerminated",
                                        .aArguments = Words({"-n", "3", "--size", "100K"}),
                                        .iSignal = SIGTERM},
                      TSignalAtStopCase{.sName = "RunHungUp",
                                        .aArguments = Words({"-n", "3", "--size", "100K"}),
                                        .iSignal = SIGHUP},
                      TSignalAtStopCase{.sName = "RunHungUpIgnored",
                                        .aArguments = Words({"-n", "3", "--size", "100K"}),
                                        .iSignal = SIGHUP,
                                        .bStartIgnored = true,
                                        .iExitStatus = 0}),
    TRowName());

#endif // Q_OS_LINUX

} // namespace
