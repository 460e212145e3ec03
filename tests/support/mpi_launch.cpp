/*
 * Starts the command line program as MPI ranks over test hosts and collects what each rank left
 * behind. RunOverTestHosts wraps every rank in kRankScript, which writes small files named after
 * the rank into the working directory; RankStatuses, RankErrors, RankPid and RankHosts read those
 * files back. ExpectSameAsOneProcess then compares the folder "spread" of such a run with a run in
 * one process. The working directory is the only link between these steps, so each reader needs
 * the same one the launch used.
 */
#include "tests/support/mpi_launch.h"

#include "tests/support/file_checks.h"
#include "tests/support/process_runner.h"

#include <QDir>
#include <QDirIterator>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

// Run by sh -c with the program as $0 and its arguments as "$@". An unset rank variable ends the
// script at once. The spaces around the rank keep rank 1 from matching a list such as "2 10". The
// program runs in the background so that $! gives its own pid, and its status is written only
// after wait returns, when the program has ended.
const char *const kRankScript = R"(rank="${OMPI_COMM_WORLD_RANK:?}"
case " ${PLENWICK_TEST_PRELOAD_RANKS:-} " in
*" $rank "*) export LD_PRELOAD="$PLENWICK_TEST_PRELOAD" ;;
esac
uname -n >"host.$rank"
[ -z "${PLENWICK_TEST_RANK_STDOUT:-}" ] || exec >"out.$rank"
"$0" "$@" 2>"err.$rank" &
echo "$!" >"pid.$rank"
wait "$!"
status=$?
echo "$status" >"status.$rank"
exit "$status")";

std::vector<int> RankStatuses(const QString &workDir, int count)
{
    std::vector<int> statuses;
    for (int rank = 0; rank < count; ++rank) {
        bool ok = false;
        const int status =
            FileBytes(workDir + QStringLiteral("/status.%1").arg(rank)).trimmed().toInt(&ok);
        // A rank that never wrote its status gives -1, since the marker text of FileBytes is no
        // number.
        statuses.push_back(ok ? status : -1);
    }
    return statuses;
}

QByteArray RankErrors(const QString &workDir, int count)
{
    QByteArray all;
    for (int rank = 0; rank < count; ++rank)
        all += FileBytes(workDir + QStringLiteral("/err.%1").arg(rank));
    return all;
}

qint64 RankPid(const QString &workDir, int rank, qint64 launchPid)
{
    const QString path = workDir + QStringLiteral("/pid.%1").arg(rank);
    for (;;) {
        bool ok = false;
        const qint64 pid = FileBytes(path).trimmed().toLongLong(&ok);
        // The file may be missing, or made but still empty, while the rank starts; neither parses
        // as a number, so the loop tries again.
        if (ok)
            return pid;
        const QByteArray state = ProcessState(launchPid);
        // Without this the loop would wait forever for a rank that never started. 0 means the
        // launch had ended, or was a zombie, before a pid was seen.
        if (state.isEmpty() || state == "Z")
            return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::map<QString, QByteArray> FilesBelow(const QString &folder)
{
    std::map<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files[QDir(folder).relativeFilePath(path)] = FileBytes(path);
    }
    return files;
}

QList<QJsonObject> Summaries(const QByteArray &out)
{
    QList<QJsonObject> summaries;
    for (const QJsonObject &line : JsonLines(out)) {
        // A summary is known by its "files_total" key alone.
        if (line.contains(QStringLiteral("files_total")))
            summaries.append(line);
    }
    return summaries;
}

namespace {

// The launch on the first test host: mpirun over the hosts with NP ranks, PER on each, and
// the names of the variables every rank is given, then the program and its arguments.
const char *const kHostsLaunch = R"(np="$1" per="$2" names="$3"
shift 3
set -f
forward=""
for name in $names; do forward="$forward -x $name"; done
exec "$PLENWICK_TEST_HOSTS_MPIRUN" -np "$np" --map-by "ppr:$per:node" $forward "$@")";

constexpr int kRefusedStatus = 77;

} // namespace

TTestHostsRun RunOverTestHosts(const TTestHostsLaunch &launch)
{
    // Only the caller's variables are forwarded to the ranks: the names A and B become "-x A -x
    // B". The fixed ones added below are set for the launcher.
    QStringList names = launch.aEnvironment.keys();
    TProcessOptions options;
    options.sProgram = QStringLiteral("bash");
    // Two shells are nested here. The outer one runs kHostsLaunch with "sh" as $0, then takes the
    // rank total, the ranks per host and the names, and shifts them away; what remains is the
    // inner shell with kRankScript. Two hosts with three ranks each ask for 6 ranks.
    options.aArguments = QStringList{QStringLiteral(PLENWICK_TEST_HOSTS_SCRIPT),
                                     QString::number(launch.iHosts),
                                     QStringLiteral("/bin/sh"),
                                     QStringLiteral("-c"),
                                     QString::fromLatin1(kHostsLaunch),
                                     QStringLiteral("sh"),
                                     QString::number(launch.iHosts * launch.iRanksPerHost),
                                     QString::number(launch.iRanksPerHost),
                                     names.join(u' '),
                                     QStringLiteral("/bin/sh"),
                                     QStringLiteral("-c"),
                                     QString::fromLatin1(kRankScript),
                                     CliProgramPath()}
                         << launch.aArguments;
    options.sWorkDir = launch.sWorkDir;
    options.aEnvironment = {
        {QStringLiteral("OMPI_ALLOW_RUN_AS_ROOT"), QStringLiteral("1")},
        {QStringLiteral("OMPI_ALLOW_RUN_AS_ROOT_CONFIRM"), QStringLiteral("1")},
        // Each process ends on its own; none is killed for another's status.
        {QStringLiteral("OMPI_MCA_orte_abort_on_non_zero_status"), QStringLiteral("0")},
        {QStringLiteral("PLENWICK_TEST_HOSTS_ON_ENTRY"), launch.sOnEntry}};
    // Inserted after the fixed variables, so a caller's value replaces a fixed one of the same
    // name.
    options.aEnvironment.insert(launch.aEnvironment);
    options.aWhileRunning = launch.aWhileRunning;
    options.iTimeoutMs = 240000;
    TTestHostsRun run;
    run.aRun = RunProcess(options);
    // Both the status and the text at the start of stderr must match, so a program that merely
    // ends with the same status is not taken for a refusal.
    if (run.aRun.bFinished && run.aRun.iExitStatus == kRefusedStatus &&
        run.aRun.aErr.startsWith("test hosts: ")) {
        run.bRefused = true;
        run.sRefusal = QString::fromLocal8Bit(run.aRun.aErr).trimmed();
    }
    return run;
}

QStringList RankHosts(const QString &workDir, int count)
{
    QStringList hosts;
    for (int rank = 0; rank < count; ++rank)
        hosts << QString::fromLocal8Bit(
            FileBytes(workDir + QStringLiteral("/host.%1").arg(rank)).trimmed());
    return hosts;
}

// The folder "spread" must be complete before the call. The path "single/MANIFEST" directly
// follows common, so the last item of common decides how the program reads it. A failed ASSERT
// leaves only this function, and the caller goes on.
void ExpectSameAsOneProcess(const QStringList &common, const QString &seed, const QString &workDir,
                            const QJsonObject &summary, int files)
{
    QStringList single = common;
    single << QStringLiteral("single/MANIFEST") << QStringLiteral("--seed") << seed
           << QStringLiteral("single");
    const TProcessRun one = RunCliProgram(single, workDir);
    ASSERT_TRUE(one.bFinished && one.iExitStatus == 0) << one.aErr.constData();
    const QList<QJsonObject> oneSummaries = Summaries(one.aOut);
    ASSERT_EQ(oneSummaries.size(), 1);

    const std::map<QString, QByteArray> spreadFiles =
        FilesBelow(workDir + QStringLiteral("/spread"));
    const std::map<QString, QByteArray> singleFiles =
        FilesBelow(workDir + QStringLiteral("/single"));
    // The manifest lies beside the files: 10 files make 11 entries.
    EXPECT_EQ(spreadFiles.size(), size_t(files) + 1u);
    EXPECT_TRUE(spreadFiles == singleFiles);
    // The comparison of whole maps also catches files that only "spread" has; this loop names each
    // file that is missing there or differs.
    for (const auto &[path, bytes] : singleFiles) {
        const auto at = spreadFiles.find(path);
        EXPECT_TRUE(at != spreadFiles.end() && at->second == bytes) << path.toStdString();
    }
    // Must come before at(), which throws when the key is missing.
    ASSERT_TRUE(singleFiles.count(QStringLiteral("MANIFEST")) == 1);
    EXPECT_FALSE(singleFiles.at(QStringLiteral("MANIFEST")).isEmpty());
    // The whole job's figures, as one process tells them.
    for (const char *key : {"files_done", "files_total", "bytes_written", "exit_status"})
        EXPECT_EQ(summary.value(QLatin1String(key)), oneSummaries.front().value(QLatin1String(key)))
            << key;
}
