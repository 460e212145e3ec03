#pragma once

// The exit statuses of plenwick-cli and its commands, in one place.

#include <QtGlobal>

enum class TExitStatus : int
{
    Done = 0,      // every file made, every file verified good, the manifests merged
    Failed = 1,    // a file or the output failed, or files were skipped
    Usage = 2,     // bad options or arguments; nothing was made
    NoRoom = 3,    // no space, inodes or quota left
    BadFiles = 4,  // verify found files that are not as their manifest says
    Stopped = 130, // a stop signal ended the run
};

// The number a process exits with.
constexpr int ExitCode(TExitStatus iStatus)
{
    return static_cast<int>(iStatus);
}

// How bad a status is when several processes of one job end differently: a failure is told over
// want of room, either over a stop, and anything over done, in the order one process tells them.
constexpr int Severity(TExitStatus iStatus)
{
    switch (iStatus) {
    case TExitStatus::Done:
        return 0;
    case TExitStatus::Stopped:
        return 1;
    case TExitStatus::NoRoom:
        return 2;
    case TExitStatus::Failed:
    case TExitStatus::Usage:
    case TExitStatus::BadFiles:
        break;
    }
    return 3;
}

// The severity of an exit code; a code of none of the statuses counts as a failure.
constexpr int Severity(int iCode)
{
    switch (iCode) {
    case ExitCode(TExitStatus::Done):
        return Severity(TExitStatus::Done);
    case ExitCode(TExitStatus::Stopped):
        return Severity(TExitStatus::Stopped);
    case ExitCode(TExitStatus::NoRoom):
        return Severity(TExitStatus::NoRoom);
    default:
        return Severity(TExitStatus::Failed);
    }
}

// The status a severity stands for.
constexpr TExitStatus StatusOfSeverity(qint64 iSeverity)
{
    switch (iSeverity) {
    case 0:
        return TExitStatus::Done;
    case 1:
        return TExitStatus::Stopped;
    case 2:
        return TExitStatus::NoRoom;
    default:
        return TExitStatus::Failed;
    }
}
