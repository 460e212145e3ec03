#pragma once

// Runs a program as a process of its own and keeps what it left behind: the command-line program
// in a folder, a shell script around it, or any other tool a test drives.

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>
#include <initializer_list>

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

// Waits until the process has a handler of its own for the signal (as /proc tells), at most
// iTimeoutMs: the first moment a signal sent to it is its to handle. False when it ended or the
// time ran out first, or the system has no /proc.
bool WaitUntilCaught(qint64 iPid, int iSignal, int iTimeoutMs);

// An argument list from literal words.
QStringList Words(std::initializer_list<const char *> words);

// The command-line program's path in this build.
QString CliProgramPath();

// Runs plenwick-cli with arguments in workDir, under the C locale, and waits for it.
TProcessRun RunCliProgram(const QStringList &arguments, const QString &workDir,
                          int timeoutMilliseconds = 300000);

// Runs sScript with /bin/sh in workDir, under the C locale, with the program's path as "$0": for
// what an argument list cannot show (raw bytes, a deleted current folder).
TProcessRun RunCliFromShell(const QString &sScript, const QString &workDir,
                            int timeoutMilliseconds = 300000);

// A program run on a pseudo-terminal of a given size, as on a user's terminal: its stdin,
// stdout and stderr are the terminal, and everything it writes there is kept in order.
struct TTerminalOptions
{
    TProcessOptions aProcess{}; // program, arguments, folder, environment, timeout
    int iColumns = 80;
    int iRows = 24;
};

// The terminal of a running program, for what a test does while it runs.
class TTerminal
{
public:
    TTerminal(int iMaster, qint64 iPid) : iMasterFd(iMaster), iChildPid(iPid) {}

    qint64 Pid() const { return iChildPid; }

    // Gives the terminal a new size and tells the program (SIGWINCH), as a terminal window that
    // is dragged narrower does.
    bool Resize(int iColumns, int iRows);

    // Reads what the program wrote, waiting at most iWaitMs for more; false once the terminal
    // is closed (the program and its children have let go of it).
    bool ReadAvailable(int iWaitMs);

    // What the program wrote so far.
    const QByteArray &Output() const { return aOutput; }

private:
    int iMasterFd;
    qint64 iChildPid;
    QByteArray aOutput;
    bool bClosed = false;
};

struct TTerminalRun
{
    bool bFinished = false; // ended on its own, neither killed by a signal nor timed out
    int iExitStatus = -1;
    QByteArray aOutput; // stdout and stderr as the terminal got them (its "\n" made "\r\n")
};

// Runs the program on a fresh pseudo-terminal; whileRunning, when given, runs once the program
// has started and may resize the terminal; then everything is read until the program ends.
TTerminalRun RunInTerminal(const TTerminalOptions &options,
                           const std::function<void(TTerminal &)> &whileRunning = {});
