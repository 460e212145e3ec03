#pragma once

// What the tests of plenwick-cli under a real mpirun launch share: a script that each process of
// the launch runs the program through, keeping each process's id, stderr and exit status apart,
// and readers of what the launch left behind.

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <map>
#include <vector>

// The script each process of the launch runs the program through (as /bin/sh -c SCRIPT PROGRAM
// ARGUMENT...): it keeps the program's process id, stderr and exit status in files of the
// process's own in the current folder ("pid.R", "err.R", "status.R" for rank R); the processes
// named in PLENWICK_TEST_PRELOAD_RANKS run it with PLENWICK_TEST_PRELOAD preloaded.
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
