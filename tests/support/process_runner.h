#pragma once

// Runs a program as a process of its own and keeps what it left behind: the command-line program
// in a folder, a shell script around it, or any other tool a test drives.

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>

// How to run one process.
struct TProcessOptions
{
    QString sProgram{};
    QStringList aArguments{};
    QString sWorkDir{}; // empty: the test's own
    // Added to the system's environment, over LC_ALL=C.UTF-8, which every run gets.
    QMap<QString, QString> aEnvironment{};
    int iTimeoutMs = 300000; // for the run; a process still running then is killed
    // Runs on the test's thread once the process has started, with its process id, while it
    // runs; the wait for its end begins when this returns.
    std::function<void(qint64 iPid)> aWhileRunning{};
};

// What one run left behind.
struct TProcessRun
{
    bool bFinished = false; // ended on its own, neither crashed nor timed out
    int iExitStatus = -1;
    QByteArray aOut;
    QByteArray aErr;
};

TProcessRun RunProcess(const TProcessOptions &options);

// The process's state letter from /proc ("T" when stopped, "Z" when ended and not yet reaped);
// empty when it is gone or the system has no /proc.
QByteArray ProcessState(qint64 iPid);

// Waits until the process stops itself (SIGSTOP), at most iTimeoutMs; then runs atStop and lets
// the process go on (SIGCONT). False when it ended or the time ran out first.
bool ContinueAfterStop(qint64 iPid, const std::function<void()> &atStop, int iTimeoutMs);

// The command-line program's path in this build.
QString CliProgramPath();

// Runs plenwick-cli with arguments in workDir, under the C locale, and waits for it.
TProcessRun RunCliProgram(const QStringList &arguments, const QString &workDir,
                          int timeoutMilliseconds = 300000);

// Runs sScript with /bin/sh in workDir, under the C locale, with the program's path as "$0": for
// what an argument list cannot show (raw bytes, a deleted current folder).
TProcessRun RunCliFromShell(const QString &sScript, const QString &workDir,
                            int timeoutMilliseconds = 300000);
