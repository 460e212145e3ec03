/*
 * Supplies the wording of job messages, failure reasons and row statuses. Most are fixed English
 * literals, and a few have a path or reason filled in. JobFailureMessage chooses among them by the
 * failure's kind.
 */
#include "engine/job_messages.h"

QString DiskFullMessage()
{
    return QStringLiteral(
        "Process cancelled here. Seems that there is not enough free disk space :(");
}

QString NoDriveMessage()
{
    return QStringLiteral("Process not started. Could not determine drive letter :(");
}

QString FileFailureMessage(const QString &sPath, const QString &sReason)
{
    // Both values go in with one arg call, so a path that itself contains "%2" is kept as it is
    // and not filled with the reason.
    return QStringLiteral("Process cancelled here. Could not write %1: %2").arg(sPath, sReason);
}

QString FolderRemovedMessage(const QString &sFolder)
{
    return QStringLiteral("Process cancelled here. The folder %1 was removed while its files "
                          "were made")
        .arg(sFolder);
}

QString JobFailureMessage(const TJobFailure &failure)
{
    switch (failure.iKind) {
    case TJobFailureKind::NotWritten:
        return FileFailureMessage(failure.sPath, failure.sReason);
    case TJobFailureKind::FolderRemoved:
        return FolderRemovedMessage(failure.sPath);
    // The path is not shown for this kind; the reason alone is the message.
    case TJobFailureKind::Other:
        break;
    }
    return failure.sReason;
}

QString RefusedFileNameReason()
{
    return QStringLiteral("This file name is not allowed");
}

QString RefusedFolderNameReason()
{
    return QStringLiteral("This folder name is not allowed");
}

QString NotSyncedReason(const QString &sReason)
{
    // Worded to follow a path and colon, as it does once FileFailureMessage takes it as the
    // reason.
    return QStringLiteral("cannot be synced: %1").arg(sReason);
}

QString DoneStatus()
{
    return QStringLiteral("Done");
}

QString CancelledStatus()
{
    return QStringLiteral("Cancelled");
}

QString FailedStatus()
{
    return QStringLiteral("Failed");
}

QString SkippedStatus()
{
    return QStringLiteral("Skipped");
}
