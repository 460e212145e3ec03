#include "tests/support/mpi_launch.h"

#include "tests/support/file_checks.h"
#include "tests/support/process_runner.h"

#include <QDir>
#include <QDirIterator>
#include <chrono>
#include <thread>

const char *const kRankScript = R"(rank="${OMPI_COMM_WORLD_RANK:?}"
case " ${PLENWICK_TEST_PRELOAD_RANKS:-} " in
*" $rank "*) export LD_PRELOAD="$PLENWICK_TEST_PRELOAD" ;;
esac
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
        if (ok)
            return pid;
        const QByteArray state = ProcessState(launchPid);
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
        if (line.contains(QStringLiteral("files_total")))
            summaries.append(line);
    }
    return summaries;
}
