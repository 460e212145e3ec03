// plenwick-cli spread over the processes of a real Open MPI launch (mpirun --oversubscribe -np 3
// on this machine): the same files and manifest as one process makes, one seed for all, and a
// process that fails stopping the others, every process then ending with the job's status.

#include "tests/support/file_checks.h"
#include "tests/support/mpi_launch.h"
#include "tests/support/named_rows.h"
#include "tests/support/process_runner.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <thread>

namespace {

constexpr int kProcesses = 3;

// mpirun as the tests run it: as root when they are (the CI), more processes than cores.
// With a launcher given (a program and its arguments), mpirun is started through it.
TProcessRun RunSpread(const QStringList &arguments, const QString &workDir,
                      const QMap<QString, QString> &environment = {},
                      const std::function<void(qint64)> &whileRunning = {},
                      const QStringList &launcher = {})
{
    TProcessOptions options;
    options.sProgram = launcher.isEmpty() ? QStringLiteral("mpirun") : launcher.front();
    options.aArguments = launcher.mid(1);
    if (!launcher.isEmpty())
        options.aArguments << QStringLiteral("mpirun");
    options.aArguments << Words({"--oversubscribe", "-np"}) << QString::number(kProcesses)
                       << QStringLiteral("/bin/sh") << QStringLiteral("-c")
                       << QString::fromLatin1(kRankScript) << CliProgramPath() << arguments;
    options.sWorkDir = workDir;
    options.aEnvironment = {
        {QStringLiteral("OMPI_ALLOW_RUN_AS_ROOT"), QStringLiteral("1")},
        {QStringLiteral("OMPI_ALLOW_RUN_AS_ROOT_CONFIRM"), QStringLiteral("1")},
        {QStringLiteral("OMPI_MCA_rmaps_base_oversubscribe"), QStringLiteral("1")},
        // Each process ends on its own; none is killed for another's status.
        {QStringLiteral("OMPI_MCA_orte_abort_on_non_zero_status"), QStringLiteral("0")}};
    options.aEnvironment.insert(environment);
    options.aWhileRunning = whileRunning;
    options.iTimeoutMs = 240000;
    return RunProcess(options);
}

struct TSameCase
{
    const char *sName;
    QStringList aArguments; // besides the folder and the manifest
    bool bSeed;             // the seed is given; else the first process draws it
};

class CliMpiSame : public ::testing::TestWithParam<TSameCase>
{
};

// The processes together make byte for byte the files and the manifest one process makes from
// the same seed; one summary tells the whole job; with no seed given, the one the summary tells
// is the one every process used.
TEST_P(CliMpiSame, MakesTheFilesAndManifestOfOneProcess)
{
    const TSameCase &c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QStringList common = c.aArguments + Words({"--json", "--manifest"});

    QStringList spread = common;
    spread << QStringLiteral("spread/MANIFEST");
    if (c.bSeed)
        spread << QStringLiteral("--seed") << QStringLiteral("77");
    spread << QStringLiteral("spread");
    const TProcessRun run = RunSpread(spread, dir.path());
    ASSERT_TRUE(run.bFinished) << run.aErr.constData();
    EXPECT_EQ(run.iExitStatus, 0) << run.aErr.constData()
                                  << RankErrors(dir.path(), kProcesses).constData();
    EXPECT_EQ(RankStatuses(dir.path(), kProcesses), std::vector<int>(kProcesses, 0));
    const QList<QJsonObject> summaries = Summaries(run.aOut);
    ASSERT_EQ(summaries.size(), 1) << run.aOut.constData();
    const QJsonObject &summary = summaries.front();
    const QString seed = summary.value(QStringLiteral("seed")).toString();
    if (c.bSeed) {
        EXPECT_EQ(seed, QStringLiteral("77"));
    }

    ExpectSameAsOneProcess(common, seed, dir.path(), summary, 25);
    EXPECT_EQ(summary.value(QStringLiteral("files_done")).toInt(), 25);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CliMpiSame,
    ::testing::Values(
        TSameCase{"Flat", Words({"-n", "25", "--random", "1,70K", "-c", "random-bytes"}), true},
        TSameCase{"TreeXxh128",
                  Words({"-n", "25", "--random", "1,40K", "-c", "random-bytes", "--tree", "2,3",
                         "--hash", "xxh128"}),
                  true},
        TSameCase{"RandomNamesSeedDrawn",
                  Words({"-n", "25", "--random", "1,40K", "-c", "random-bytes", "--naming",
                         "random", "--files-per-dir", "4"}),
                  false}),
    TRowName());

struct TLinesCase
{
    const char *sName;
    const char *sOption; // the option that asks for a line per file
    // The name of the file a line tells, or empty when the line is not a whole line of a file.
    QString (*aNameOf)(const QByteArray &line);
    const char *sSummaryPart; // in the summary of the whole job
};

QString JsonLineName(const QByteArray &line)
{
    const QJsonObject object = QJsonDocument::fromJson(line).object();
    return object.value(QStringLiteral("type")).toString() == QStringLiteral("file")
               ? object.value(QStringLiteral("name")).toString()
               : QString();
}

QString VerboseLineName(const QByteArray &line)
{
    static const QRegularExpression whole(QStringLiteral("^(File[0-9]+\\.txt)  1 B  Done$"));
    const QRegularExpressionMatch match = whole.match(QString::fromLatin1(line));
    return match.hasMatch() ? match.captured(1) : QString();
}

class CliMpiLines : public ::testing::TestWithParam<TLinesCase>
{
};

// Every process's lines come out of the launch whole, each file's once, and the summary last:
// the processes hand their lines to the first, which writes them with its own. (mpirun merges the
// outputs of processes as it reads them, a few KiB at a time: at this many lines, written by
// every process, some were cut by another process's.)
TEST_P(CliMpiLines, EveryFileLineComesOutWhole)
{
    constexpr int kFiles = 20000;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const TProcessRun run = RunSpread(
        Words({"--size", "1", "-n"}) << QString::number(kFiles) << QLatin1String(GetParam().sOption)
                                     << QStringLiteral("out"),
        dir.path());
    ASSERT_TRUE(run.bFinished) << run.aErr.constData();
    ASSERT_EQ(run.iExitStatus, 0) << RankErrors(dir.path(), kProcesses).constData();
    QList<QByteArray> lines = run.aOut.split('\n');
    ASSERT_TRUE(lines.size() > 1 && lines.back().isEmpty());
    lines.removeLast();
    const QByteArray summary = lines.takeLast();
    EXPECT_TRUE(summary.contains(GetParam().sSummaryPart)) << summary.constData();
    QSet<QString> names;
    int cut = 0;
    for (const QByteArray &line : lines) {
        const QString name = GetParam().aNameOf(line);
        if (name.isEmpty())
            ++cut;
        else
            names.insert(name);
    }
    EXPECT_EQ(cut, 0);
    EXPECT_EQ(lines.size(), kFiles);
    EXPECT_EQ(names.size(), kFiles);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CliMpiLines,
    ::testing::Values(TLinesCase{"Json", "--json", &JsonLineName, "\"files_done\":20000,"},
                      TLinesCase{"Verbose", "-v", &VerboseLineName, "20000 of 20000 files done"}),
    TRowName());

// With -N, a file already there is left alone and is not the job's: the processes together
// write no manifest that would leave it out, and the one there before stays as it was, as one
// process does.
TEST(CliMpiManifest, FilesLeftAloneKeepTheEarlierManifest)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("spread")));
    ASSERT_TRUE(WriteFile(dir.filePath("spread/File4.txt"), "someone else's"));
    ASSERT_TRUE(WriteFile(dir.filePath("spread/MANIFEST"), "earlier\n"));

    const TProcessRun run = RunSpread(Words({"-n", "6", "--size", "1K", "--seed", "7", "-N",
                                             "--manifest", "spread/MANIFEST", "spread"}),
                                      dir.path());
    ASSERT_TRUE(run.bFinished) << run.aErr.constData();
    EXPECT_EQ(RankStatuses(dir.path(), kProcesses), std::vector<int>(kProcesses, 1))
        << RankErrors(dir.path(), kProcesses).constData();
    EXPECT_EQ(FileBytes(dir.filePath("spread/MANIFEST")), QByteArray("earlier\n"));
    EXPECT_EQ(FileBytes(dir.filePath("spread/File4.txt")), QByteArray("someone else's"));
    const QByteArray errors = run.aErr + RankErrors(dir.path(), kProcesses);
    EXPECT_TRUE(errors.contains("1 of the 6 files were skipped")) << errors.constData();
}

// Process 2 cannot make its first file (a folder has its name). Processes 0 and 1 stop
// themselves in their first free-space query (a roomy disk is asked again only once the files
// begun could take a share of it) and are let go on only once process 2 has told its failure
// (which it tells after the others were sent their stop); they then stop after that file's first
// piece. No later file is made by anyone, every process ends with the failure's status, no
// manifest is left, and every file told done is whole and as one process makes it.
TEST(CliMpiStop, AFailedProcessStopsTheOthersAndAllEndFailed)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString out = dir.filePath(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(out + QStringLiteral("/File2.txt")));

    const QStringList arguments = Words({"-n", "12", "--size", "300K", "-c", "random-bytes",
                                         "--seed", "5", "--json", "--manifest", "MANIFEST", "out"});
    const QMap<QString, QString> stopInQuery = {
        {QStringLiteral("PLENWICK_TEST_PRELOAD"), QStringLiteral(PLENWICK_FAULT_SHIM_PATH)},
        {QStringLiteral("PLENWICK_TEST_PRELOAD_RANKS"), QStringLiteral("0 1")},
        {QStringLiteral("PLENWICK_FAULT_PREFIX"), out},
        {QStringLiteral("PLENWICK_FAULT_MODE"), QStringLiteral("stop")},
        {QStringLiteral("PLENWICK_FAULT_AFTER"), QStringLiteral("0")}};
    const QString err2 = dir.filePath(QStringLiteral("err.2"));
    const TProcessRun run = RunSpread(arguments, dir.path(), stopInQuery, [&](qint64 launch) {
        const auto failureTold = [&] {
            for (;;) {
                const QByteArray state = ProcessState(launch);
                if (FileBytes(err2).contains("File2.txt") || state.isEmpty() || state == "Z")
                    return;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        };
        // A process may also have ended before its query, stopped already: it is not waited for.
        for (int rank = 0; rank < 2; ++rank) {
            if (const qint64 pid = RankPid(dir.path(), rank, launch))
                ContinueAfterStop(pid, failureTold, 120000);
        }
    });
    ASSERT_TRUE(run.bFinished) << run.aErr.constData();
    const QByteArray errors = RankErrors(dir.path(), kProcesses);
    EXPECT_TRUE(errors.contains("File2.txt")) << errors.constData();
    EXPECT_EQ(RankStatuses(dir.path(), kProcesses), std::vector<int>(kProcesses, 1))
        << errors.constData();
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("MANIFEST"))));

    // Nothing after the first files was made by anyone.
    for (int file = 3; file < 12; ++file)
        EXPECT_FALSE(QFileInfo::exists(out + QStringLiteral("/File%1.txt").arg(file))) << file;

    const QList<QJsonObject> summaries = Summaries(run.aOut);
    ASSERT_EQ(summaries.size(), 1) << run.aOut.constData();
    EXPECT_EQ(summaries.front().value(QStringLiteral("status")).toString(),
              QStringLiteral("failed"));
    EXPECT_EQ(summaries.front().value(QStringLiteral("exit_status")).toInt(), 1);

    // Every file told done is whole, with the bytes one process gives it.
    QTemporaryDir singleDir;
    ASSERT_TRUE(singleDir.isValid());
    const TProcessRun one = RunCliProgram(
        Words({"-n", "12", "--size", "300K", "-c", "random-bytes", "--seed", "5", "single"}),
        singleDir.path());
    ASSERT_TRUE(one.bFinished && one.iExitStatus == 0) << one.aErr.constData();
    int done = 0;
    for (const QJsonObject &line : JsonLines(run.aOut)) {
        if (line.value(QStringLiteral("status")).toString() != QStringLiteral("done"))
            continue;
        ++done;
        const QString name = line.value(QStringLiteral("name")).toString();
        const QByteArray bytes = FileBytes(out + u'/' + name);
        EXPECT_EQ(bytes.size(), 300 * 1024) << name.toStdString();
        EXPECT_TRUE(bytes == FileBytes(singleDir.filePath(QStringLiteral("single/")) + name))
            << name.toStdString();
    }
    EXPECT_EQ(summaries.front().value(QStringLiteral("files_done")).toInt(), done);
}

// Process 1 is stopped by SIGTERM in its second file (it stops itself in that file's free-space
// query, and the signal waits for it there): every process ends with the stop's status 130,
// neither the failure's nor done, the one summary says so, and no manifest is left.
TEST(CliMpiStop, AStoppedProcessEndsEveryProcessStopped)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString out = dir.filePath(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(out));
    const QStringList arguments = Words({"-n", "12", "--size", "300K", "-c", "random-bytes",
                                         "--seed", "5", "--json", "--manifest", "MANIFEST", "out"});
    const QMap<QString, QString> stopInQuery = {
        {QStringLiteral("PLENWICK_TEST_PRELOAD"), QStringLiteral(PLENWICK_FAULT_SHIM_PATH)},
        {QStringLiteral("PLENWICK_TEST_PRELOAD_RANKS"), QStringLiteral("1")},
        {QStringLiteral("PLENWICK_FAULT_PREFIX"), out},
        {QStringLiteral("PLENWICK_FAULT_MODE"), QStringLiteral("stop")},
        // Its first answer: a roomy disk is asked again only once the files begun could take a
        // share of it.
        {QStringLiteral("PLENWICK_FAULT_AFTER"), QStringLiteral("0")}};
    bool signalled = false;
    const TProcessRun run = RunSpread(arguments, dir.path(), stopInQuery, [&](qint64 launch) {
        if (const qint64 pid = RankPid(dir.path(), 1, launch))
            signalled = ContinueAfterStop(
                pid, [pid] { ::kill(pid_t(pid), SIGTERM); }, 120000);
    });
    ASSERT_TRUE(run.bFinished) << run.aErr.constData();
    ASSERT_TRUE(signalled);
    EXPECT_EQ(RankStatuses(dir.path(), kProcesses), std::vector<int>(kProcesses, 130))
        << RankErrors(dir.path(), kProcesses).constData();
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("MANIFEST"))));
    const QList<QJsonObject> summaries = Summaries(run.aOut);
    ASSERT_EQ(summaries.size(), 1) << run.aOut.constData();
    EXPECT_EQ(summaries.front().value(QStringLiteral("status")).toString(),
              QStringLiteral("cancelled"));
    EXPECT_EQ(summaries.front().value(QStringLiteral("exit_status")).toInt(), 130);
}

// Every process keeps a connection to every other: started under a soft limit of open files too
// low for a launch of many processes (here 200, for 3), a process raises it within the hard limit
// before it connects. Process 1 is held in its first free-space query, where its limit is read.
TEST(CliMpiStart, RaisesTheOpenFilesLimitForItsConnections)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString out = dir.filePath(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(out));
    const QMap<QString, QString> stopInQuery = {
        {QStringLiteral("PLENWICK_TEST_PRELOAD"), QStringLiteral(PLENWICK_FAULT_SHIM_PATH)},
        {QStringLiteral("PLENWICK_TEST_PRELOAD_RANKS"), QStringLiteral("1")},
        {QStringLiteral("PLENWICK_FAULT_PREFIX"), out},
        {QStringLiteral("PLENWICK_FAULT_MODE"), QStringLiteral("stop")}};
    QByteArray limits;
    const TProcessRun run = RunSpread(
        Words({"-n", "6", "--size", "4K", "out"}), dir.path(), stopInQuery,
        [&](qint64 launch) {
            if (const qint64 pid = RankPid(dir.path(), 1, launch))
                ContinueAfterStop(
                    pid, [&] { limits = FileBytes(QStringLiteral("/proc/%1/limits").arg(pid)); },
                    120000);
        },
        Words({"prlimit", "--nofile=200:4096", "--"}));
    ASSERT_TRUE(run.bFinished) << run.aErr.constData();
    EXPECT_EQ(run.iExitStatus, 0) << RankErrors(dir.path(), kProcesses).constData();
    qint64 soft = 0;
    qint64 hard = 0;
    for (const QByteArray &line : limits.split('\n')) {
        if (line.startsWith("Max open files")) {
            const QList<QByteArray> words = line.simplified().split(' ');
            soft = words.value(3).toLongLong();
            hard = words.value(4).toLongLong();
        }
    }
    EXPECT_GT(soft, 200) << limits.constData();
    EXPECT_LE(soft, 4096);
    EXPECT_EQ(hard, 4096);
}

} // namespace
