// plenwick-cli spread over processes on several hosts: test hosts on this machine, network
// namespaces joined by a bridge (tests/support/test_hosts.sh), with Open MPI between them over
// TCP only, every host seeing the same folder as it would a shared file system. The same files
// and manifest as one process makes, one summary of every host's files, and a host whose file
// system has no room stopping the processes of every other host.

#include "tests/support/file_checks.h"
#include "tests/support/mpi_launch.h"
#include "tests/support/named_rows.h"
#include "tests/support/process_runner.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <thread>

namespace {

// The files told done in the run's stdout, counted by the shard ("K/N") of the process that made
// the file.
std::map<QString, int> DoneByShard(const QByteArray &out)
{
    std::map<QString, int> done;
    for (const QJsonObject &line : JsonLines(out)) {
        if (!line.contains(QStringLiteral("files_total")) &&
            line.value(QStringLiteral("status")).toString() == QStringLiteral("done"))
            ++done[line.value(QStringLiteral("shard")).toString()];
    }
    return done;
}

// Ranks are placed host by host, iRanksPerHost on each: every rank of a host ran there, and no
// two hosts have one name.
void ExpectRanksOnTheirHosts(const QStringList &hosts, int iHosts, int iRanksPerHost)
{
    ASSERT_EQ(hosts.size(), iHosts * iRanksPerHost);
    QSet<QString> names;
    for (int rank = 0; rank < hosts.size(); ++rank) {
        EXPECT_FALSE(hosts.at(rank).isEmpty()) << rank;
        EXPECT_EQ(hosts.at(rank), hosts.at(rank - rank % iRanksPerHost)) << rank;
        names.insert(hosts.at(rank));
    }
    EXPECT_EQ(names.size(), iHosts);
}

struct THostsCase
{
    const char *sName;
    int iHosts;
    int iRanksPerHost;
    QStringList aArguments; // besides the folder and the manifest
    bool bSeed;             // the seed is given; else the first process draws it
};

class CliHostsSame : public ::testing::TestWithParam<THostsCase>
{
};

// The processes on all hosts together make byte for byte the files and the manifest one process
// makes from the same seed; the one summary, on the first host, counts the files of every host.
TEST_P(CliHostsSame, MakesTheFilesAndManifestOfOneProcess)
{
    const THostsCase &c = GetParam();
    const int ranks = c.iHosts * c.iRanksPerHost;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QStringList common = c.aArguments + Words({"--json", "--manifest"});

    TTestHostsLaunch launch;
    launch.iHosts = c.iHosts;
    launch.iRanksPerHost = c.iRanksPerHost;
    launch.aArguments = common;
    launch.aArguments << QStringLiteral("spread/MANIFEST");
    if (c.bSeed)
        launch.aArguments << QStringLiteral("--seed") << QStringLiteral("77");
    launch.aArguments << QStringLiteral("spread");
    launch.sWorkDir = dir.path();
    const TTestHostsRun hosts = RunOverTestHosts(launch);
    if (hosts.bRefused)
        GTEST_SKIP() << hosts.sRefusal.toStdString();
    const TProcessRun &run = hosts.aRun;
    ASSERT_TRUE(run.bFinished) << run.aErr.constData();
    EXPECT_EQ(run.iExitStatus, 0) << run.aErr.constData()
                                  << RankErrors(dir.path(), ranks).constData();
    EXPECT_EQ(RankStatuses(dir.path(), ranks), std::vector<int>(size_t(ranks), 0));
    ExpectRanksOnTheirHosts(RankHosts(dir.path(), ranks), c.iHosts, c.iRanksPerHost);
    const QList<QJsonObject> summaries = Summaries(run.aOut);
    ASSERT_EQ(summaries.size(), 1) << run.aOut.constData();
    const QJsonObject &summary = summaries.front();
    const QString seed = summary.value(QStringLiteral("seed")).toString();
    if (c.bSeed) {
        EXPECT_EQ(seed, QStringLiteral("77"));
    }

    // Every process, on every host, made its share, and the summary counts them all.
    const std::map<QString, int> done = DoneByShard(run.aOut);
    EXPECT_EQ(done.size(), size_t(ranks)) << run.aOut.constData();
    int doneInAll = 0;
    for (int rank = 0; rank < ranks; ++rank) {
        const auto at = done.find(QStringLiteral("%1/%2").arg(rank).arg(ranks));
        EXPECT_TRUE(at != done.end() && at->second > 0) << rank;
        doneInAll += at == done.end() ? 0 : at->second;
    }
    EXPECT_EQ(doneInAll, 25);
    EXPECT_EQ(summary.value(QStringLiteral("files_done")).toInt(), 25);

    ExpectSameAsOneProcess(common, seed, dir.path(), summary, 25);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CliHostsSame,
    ::testing::Values(THostsCase{"TwoHostsTwoEach", 2, 2,
                                 Words({"-n", "25", "--random", "1,70K", "-c", "random-bytes"}),
                                 true},
                      THostsCase{"ThreeHostsTreeSeedDrawn", 3, 1,
                                 Words({"-n", "25", "--random", "1,40K", "-c", "random-bytes",
                                        "--tree", "2,3", "--hash", "xxh128"}),
                                 false}),
    TRowName());

constexpr int kRanks = 4;   // 2 hosts x 2
constexpr int kFiles = 200; // 50 for each process

// The second host's view of the folder is a file system of 64 KiB (mounted on that host alone),
// where no file of 300 KiB fits: its processes cannot make their first files (2 and 3). The
// processes of the first host stop themselves in their first free-space query and are let go on
// only once one of the second host's has told its failure (told after its stop words have left).
// Every process on both hosts ends with the no-room status, no manifest is left, every file told
// done is whole and as one process makes it, and the summary counts the files of both hosts. The
// first host's processes end after the piece they were held in: the stop is there when they go
// on, though it came over the network, so each makes at most that one file of its share.
TEST(CliHostsStop, NoRoomOnOneHostStopsEveryHost)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString out = dir.filePath(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(out));

    TTestHostsLaunch launch;
    launch.aArguments = Words({"--size", "300K", "-c", "random-bytes", "--seed", "5", "--json",
                               "--manifest", "MANIFEST", "out", "-n"})
                        << QString::number(kFiles);
    launch.sWorkDir = dir.path();
    launch.aEnvironment = {
        {QStringLiteral("PLENWICK_TEST_PRELOAD"), QStringLiteral(PLENWICK_FAULT_SHIM_PATH)},
        {QStringLiteral("PLENWICK_TEST_PRELOAD_RANKS"), QStringLiteral("0 1")},
        {QStringLiteral("PLENWICK_FAULT_PREFIX"), out},
        {QStringLiteral("PLENWICK_FAULT_MODE"), QStringLiteral("stop")},
        {QStringLiteral("PLENWICK_FAULT_AFTER"), QStringLiteral("0")}};
    launch.sOnEntry = QStringLiteral("[ \"$host_number\" != 2 ] || "
                                     "mount -t tmpfs -o size=64k plenwick-no-room '%1'")
                          .arg(out);
    const auto failureTold = [&](qint64 launchPid) {
        for (;;) {
            const QByteArray state = ProcessState(launchPid);
            if (RankErrors(dir.path(), kRanks).contains("not enough free disk space") ||
                state.isEmpty() || state == "Z")
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    };
    launch.aWhileRunning = [&](qint64 launchPid) {
        // A process may also have ended before its query, stopped already: it is not waited for.
        for (int rank = 0; rank < 2; ++rank) {
            if (const qint64 pid = RankPid(dir.path(), rank, launchPid))
                ContinueAfterStop(
                    pid, [&] { failureTold(launchPid); }, 120000);
        }
    };
    const TTestHostsRun hosts = RunOverTestHosts(launch);
    if (hosts.bRefused)
        GTEST_SKIP() << hosts.sRefusal.toStdString();
    const TProcessRun &run = hosts.aRun;
    ASSERT_TRUE(run.bFinished) << run.aErr.constData();
    const QByteArray errors = RankErrors(dir.path(), kRanks);
    EXPECT_TRUE(errors.contains("not enough free disk space")) << errors.constData();
    EXPECT_EQ(RankStatuses(dir.path(), kRanks), std::vector<int>(kRanks, 3)) << errors.constData();
    ExpectRanksOnTheirHosts(RankHosts(dir.path(), kRanks), 2, 2);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("MANIFEST"))));

    // The first host's processes stopped after their current piece; the second host's made
    // nothing.
    for (int rank = 0; rank < kRanks; ++rank) {
        int made = 0;
        for (int file = rank; file < kFiles; file += kRanks)
            made += QFileInfo::exists(out + QStringLiteral("/File%1.txt").arg(file)) ? 1 : 0;
        if (rank < 2) {
            EXPECT_LE(made, 1) << rank;
        } else {
            EXPECT_EQ(made, 0) << rank;
        }
    }

    const QList<QJsonObject> summaries = Summaries(run.aOut);
    ASSERT_EQ(summaries.size(), 1) << run.aOut.constData();
    EXPECT_EQ(summaries.front().value(QStringLiteral("status")).toString(),
              QStringLiteral("no_room"));
    EXPECT_EQ(summaries.front().value(QStringLiteral("exit_status")).toInt(), 3);

    // Every file told done, by a process of either host, is whole, with the bytes one process
    // gives it, and the summary counts them all.
    QTemporaryDir singleDir;
    ASSERT_TRUE(singleDir.isValid());
    const TProcessRun one =
        RunCliProgram(Words({"--size", "300K", "-c", "random-bytes", "--seed", "5", "single", "-n"})
                          << QString::number(kFiles),
                      singleDir.path());
    ASSERT_TRUE(one.bFinished && one.iExitStatus == 0) << one.aErr.constData();
    int done = 0;
    for (const QJsonObject &line : JsonLines(run.aOut)) {
        if (line.contains(QStringLiteral("files_total")) ||
            line.value(QStringLiteral("status")).toString() != QStringLiteral("done"))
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

} // namespace

namespace {

// The JSON lines of a process's stdout kept by the launch ("out.R"); the last, when the process
// was killed before it was written whole, is left out.
QList<QJsonObject> RankJsonLines(const QString &workDir, int rank)
{
    QByteArray out = FileBytes(workDir + QStringLiteral("/out.%1").arg(rank));
    out.truncate(out.lastIndexOf('\n') + 1);
    return JsonLines(out);
}

// Killed outright, a process tells nobody; the launcher ends the job. mpirun (Open MPI 4.1, by
// default) lets the other processes go on (SIGCONT), and a second later ends them (SIGTERM, then
// SIGKILL at once). Rank 2, on the second host, is killed while its third file is written (held
// before its close); the other processes are held in their first free-space query until then, so
// that none has made its share. The launch ends, no process with status 0; no summary is told
// and no manifest is left; the file the killed process was writing is not told done, and every
// file told done, by any process, is whole, with the bytes one process gives it.
TEST(CliHostsStop, RankKilledOnOneHostEndsTheJob)
{
    constexpr int kKilled = 2;
    const QString killedIn = QStringLiteral("File%1.txt").arg(kKilled + 2 * kRanks);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString out = dir.filePath(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(out));
    const QStringList job = Words({"--size", "256K", "-c", "random-bytes", "--seed", "5", "-n"})
                            << QString::number(kFiles);

    TTestHostsLaunch launch;
    launch.aArguments = job + Words({"--json", "--io", "sync", "--manifest", "MANIFEST", "out"});
    launch.sWorkDir = dir.path();
    launch.aEnvironment = {
        {QStringLiteral("PLENWICK_TEST_RANK_STDOUT"), QStringLiteral("1")},
        {QStringLiteral("PLENWICK_TEST_PRELOAD"), QStringLiteral(PLENWICK_FAULT_SHIM_PATH)},
        {QStringLiteral("PLENWICK_TEST_PRELOAD_RANKS"), QStringLiteral("0 1 2 3")},
        {QStringLiteral("PLENWICK_FAULT_PREFIX"), out},
        {QStringLiteral("PLENWICK_FAULT_MODE"), QStringLiteral("stop")},
        {QStringLiteral("PLENWICK_FAULT_STOP_AT_CLOSE"), killedIn},
        // mpirun's own default: a process that dies ends the job.
        {QStringLiteral("OMPI_MCA_orte_abort_on_non_zero_status"), QStringLiteral("1")}};
    launch.aWhileRunning = [&](qint64 launchPid) {
        const qint64 pid = RankPid(dir.path(), kKilled, launchPid);
        if (pid != 0 && ContinueAfterStop(pid, {}, 120000))
            ContinueAfterStop(
                pid, [pid] { ::kill(pid_t(pid), SIGKILL); }, 120000);
    };
    const TTestHostsRun hosts = RunOverTestHosts(launch);
    if (hosts.bRefused)
        GTEST_SKIP() << hosts.sRefusal.toStdString();
    const TProcessRun &run = hosts.aRun;
    ASSERT_TRUE(run.bFinished) << run.aErr.constData();
    EXPECT_NE(run.iExitStatus, 0);
    const QByteArray errors = RankErrors(dir.path(), kRanks);
    const std::vector<int> statuses = RankStatuses(dir.path(), kRanks);
    EXPECT_EQ(statuses.at(kKilled), 128 + SIGKILL);
    ExpectRanksOnTheirHosts(RankHosts(dir.path(), kRanks), 2, 2);
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("MANIFEST*")}, QDir::AllEntries),
              QStringList());

    QTemporaryDir singleDir;
    ASSERT_TRUE(singleDir.isValid());
    const TProcessRun one =
        RunCliProgram(job + QStringList{QStringLiteral("single")}, singleDir.path());
    ASSERT_TRUE(one.bFinished && one.iExitStatus == 0) << one.aErr.constData();
    int done = 0;
    for (int rank = 0; rank < kRanks; ++rank) {
        EXPECT_NE(statuses.at(size_t(rank)), 0) << rank << errors.constData();
        const QList<QJsonObject> lines = RankJsonLines(dir.path(), rank);
        EXPECT_EQ(Summaries(FileBytes(dir.filePath(QStringLiteral("out.%1").arg(rank)))).size(), 0)
            << rank;
        for (const QJsonObject &line : lines) {
            if (line.value(QStringLiteral("status")).toString() != QStringLiteral("done"))
                continue;
            ++done;
            const QString name = line.value(QStringLiteral("name")).toString();
            EXPECT_NE(name, killedIn);
            EXPECT_TRUE(FileBytes(out + u'/' + name) ==
                        FileBytes(singleDir.filePath(QStringLiteral("single/")) + name))
                << name.toStdString();
        }
    }
    // The processes let go on by mpirun made files, and told them, before they were ended.
    EXPECT_GT(done, 0);
}

} // namespace
