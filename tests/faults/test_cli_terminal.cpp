// The command-line program on a terminal whose width changes while it runs: the program stops
// itself in a free-space query (the preloaded library), the test narrows the terminal, and every
// progress line drawn then must fit the new width.
#include "tests/support/process_runner.h"

#include <QByteArrayList>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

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
        {QStringLiteral("PLENWICK_FAULT_PREFIX"), dir.path()},
        {QStringLiteral("PLENWICK_FAULT_MODE"), QStringLiteral("stop")},
        {QStringLiteral("PLENWICK_FAULT_AFTER"), QStringLiteral("2")}};
    QString asan = qEnvironmentVariable("ASAN_OPTIONS");
    asan += QStringLiteral("%1verify_asan_link_order=0").arg(asan.isEmpty() ? "" : ":");
    options.aProcess.aEnvironment.insert(QStringLiteral("ASAN_OPTIONS"), asan);
    options.aProcess.iTimeoutMs = 120000;
    options.iColumns = 200;

    // Stopped before its third file, the program gets a terminal of 72 columns.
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
        QStringLiteral("^([0-6]) of 6 files  [0-9.]+(Byte|KB|MB) of 18\\.00MB  [0-9]+%  "
                       "([0-9.]+(Byte|KB|MB|GB)|--)/s  ETA [0-9-]+:[0-9-]+(  (.*))?$"));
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

#endif // Q_OS_LINUX

} // namespace
