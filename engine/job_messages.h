#pragma once

#include <QString>

// The texts a job hands to its front end: the messages it shows, the reasons a file failed for
// and the statuses of its rows. Every front end shows these texts as they are.

// What stopped a job, for each front end to word as its own: a file or folder that could not be
// written or synced (sPath, sReason), the target folder removed (sPath), or another error
// (sReason).
enum class TJobFailureKind
{
    NotWritten,
    FolderRemoved,
    Other
};

struct TJobFailure
{
    TJobFailureKind iKind = TJobFailureKind::Other;
    QString sPath;
    QString sReason;
};

// The window's text of a failure: FileFailureMessage's, FolderRemovedMessage's or the reason.
QString JobFailureMessage(const TJobFailure &failure);

QString DiskFullMessage();
QString NoDriveMessage();
QString FileFailureMessage(const QString &sPath, const QString &sReason);
// The target folder held from the start was removed before the job ended.
QString FolderRemovedMessage(const QString &sFolder);

// Why a file was not made: its name, or its folder's, cannot be given to the system whole.
QString RefusedFileNameReason();
QString RefusedFolderNameReason();
// Why a file or folder failed that the system could not sync, for the system's sReason.
QString NotSyncedReason(const QString &sReason);

// The status of a file written whole, of one a stop or a full disk cut short or never let begin,
// and of one that failed.
QString DoneStatus();
QString CancelledStatus();
QString FailedStatus();
// The status of a file that was there already and was left alone.
QString SkippedStatus();
