#pragma once

// What the tests of plenwick-cli under a real mpirun launch share: a script that each process of
// the launch runs the program through, keeping each process's id, stderr and exit status apart,
// a launch over test hosts, and readers of what the launch left behind.

#include "tests/support/process_runner.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <vector>

// The script each process of the launch runs the program through (as /bin/sh -c SCRIPT PROGRAM
// ARGUMENT...): it keeps the program's process id, stderr and exit status in files of the
// process's own in the current folder ("pid.R", "err.R", "status.R" for rank R, and
// "host.R", the host name it ran on; with PLENWICK_TEST_RANK_STDOUT set, its stdout too, in
// "out.R", instead of the launch's); the processes named in PLENWICK_TEST_PRELOAD_RANKS run it
// with PLENWICK_TEST_PRELOAD preloaded.
extern const char *const kRankScript;

// Every process's exit status, by its number, of ranks 0 to count - 1; -1 for one that left none.
std::vector<int> RankStatuses(const QString &workDir, int count);

// The stderr of ranks 0 to count - 1, one after the other.
QByteArray RankErrors(const QString &workDir, int count);

// A process's id once its script has told it; 0 when the launch (launchPid) ended first.
qint64 RankPid(const QString &workDir, int rank, qint64 launchPid);

// Every file below folder (its path relative to folder) and its bytes.
std::map<QString, QByteArray> FilesBelow(const QString &folder);

// The summary objects among the JSON lines of a run's stdout.
QList<QJsonObject> Summaries(const QByteArray &out);

// Runs the job of common (its arguments up to a --manifest's path) in one process with seed,
// into workDir/single, and checks that workDir/spread, made by the spread run that told summary,
// holds the same files, byte for byte (files of them and the manifest), and that summary tells
// the job's figures as the one process does.
void ExpectSameAsOneProcess(const QStringList &common, const QString &seed, const QString &workDir,
                            const QJsonObject &summary, int files);

// One launch of the program over test hosts on this machine (tests/support/test_hosts.sh):
// iHosts network namespaces, iRanksPerHost processes on each, ranks numbered host by host.
struct TTestHostsLaunch
{
    int iHosts = 2;
    int iRanksPerHost = 2;
    QStringList aArguments{}; // the program's
    QString sWorkDir{};       // every rank's current folder, seen by every host
    // Set for every rank on every host (mpirun -x), and for the launch itself.
    QMap<QString, QString> aEnvironment{};
    // A shell command run on each host before its processes, in that host's own mount
    // namespace, with $host_number 1, 2, ... (test_hosts.sh's PLENWICK_TEST_HOSTS_ON_ENTRY).
    QString sOnEntry{};
    std::function<void(qint64 iLaunchPid)> aWhileRunning{};
};

struct TTestHostsRun
{
    bool bRefused = false; // the system refuses test hosts: sRefusal says why
    QString sRefusal;
    TProcessRun aRun; // mpirun's, when not refused
};

// Runs the program through kRankScript under mpirun over the test hosts, as root may.
TTestHostsRun RunOverTestHosts(const TTestHostsLaunch &launch);

// The host name each rank ran on ("host.R"), of ranks 0 to count - 1.
QStringList RankHosts(const QString &workDir, int count);
