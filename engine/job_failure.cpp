/*
 * Turns what went wrong with the job's current file into the text a front end shows. A reason
 * first becomes a TFileFailure with the file's full path, and NotWritten turns that into a
 * TJobFailure. ReportFailure then keeps it in the job and hands it to the steps, the row's status
 * before the message.
 */
#include "engine/job_failure.h"

#include "engine/file_status.h"
#include "engine/file_system.h"
#include "engine/job_messages.h"
#include "engine/paths.h"

#include <cerrno>
#include <system_error>

TJobFailure NotWritten(const TFileFailure &failure)
{
    return {
        .iKind = TJobFailureKind::NotWritten, .sPath = failure.sPath, .sReason = failure.sReason};
}

QString CurrentFilePath(const TGenerationJob &job)
{
    return job.sDirectoryToWriteTo + job.sCurrentFolder + job.sCurrentFileName;
}

TFileFailure FileFailure(const TGenerationJob &job, const QString &sReason)
{
    return {CurrentFilePath(job), sReason, IsNoRoomReason(sReason)};
}

QString CreateFailureReason(const TGenerationJob &job, TFileSystem &fs, const QString &sReason)
{
    // If the folder exists by now despite the earlier failure, that failure no longer explains
    // anything and the file's own reason stands.
    if (!job.sFolderFailure.isEmpty() && !fs.FolderExists(job.sDirectoryToWriteTo))
        return job.sFolderFailure;
    return sReason;
}

TFileFailure SyncFailure(const TGenerationJob &job, const QString &sReason)
{
    return {CurrentFilePath(job), NotSyncedReason(sReason), false};
}

QString MemoryReason()
{
    return QString::fromStdString(std::generic_category().message(ENOMEM));
}

QString ErrorText(const char *what)
{
    const QString text = QString::fromUtf8(what != nullptr ? what : "");
    return text.isEmpty() ? QStringLiteral("Unknown error") : text;
}

void ReportFailure(JobWindowSteps &steps, TGenerationJob &job, bool &bRowOpen,
                   const TJobFailure &failure)
{
    job.aFailure = failure;
    if (bRowOpen) {
        // Cleared before the step runs, so the row counts as closed even if the step throws.
        bRowOpen = false;
        SetFileStatus(job, TFileStatus::Failed);
        try {
            steps.SetFileRowStatus(job);
        } catch (...) {
        }
    }
    try {
        steps.ReportJobFailed(job, JobFailureMessage(failure));
    } catch (...) {
    }
}
