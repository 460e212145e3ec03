/*
 * Turns the way a file ended into a status and stores it in the job with the text its row shows.
 * SetEndedFileStatus picks the status from the outcome, the rule and the job, then hands it to
 * SetFileStatus, which sets type and text together so that they cannot disagree.
 */
#include "engine/file_status.h"

#include "engine/file_outcome.h"
#include "engine/generation_job.h"
#include "engine/job_messages.h"

namespace {

// Whether a file that was written is done, by rule.
bool WrittenFileDone(const TGenerationJob &job, TStatusRule rule, bool goesOn)
{
    if (rule == TStatusRule::WhileGoingOn)
        return goesOn;
    // Judged by the bytes left, even after a stop: 0 left is Done, 1 left is Cancelled.
    return job.iFileSizeToWrite <= 0;
}

TFileStatus EndedFileStatus(const TGenerationJob &job, const TFileOutcome &outcome,
                            TStatusRule rule, bool goesOn)
{
    if (outcome.aFailure)
        return TFileStatus::Failed;
    if (outcome.bDiskFull)
        return TFileStatus::NoRoom;
    if (outcome.bSkipped)
        return TFileStatus::Skipped;
    return WrittenFileDone(job, rule, goesOn) ? TFileStatus::Done : TFileStatus::Cancelled;
}

} // namespace

QString FileStatusText(TFileStatus status)
{
    switch (status) {
    case TFileStatus::Done:
        return DoneStatus();
    case TFileStatus::Cancelled:
    // Both show the same text, so only iStatus tells them apart.
    case TFileStatus::NoRoom:
        return CancelledStatus();
    case TFileStatus::Failed:
        return FailedStatus();
    case TFileStatus::Skipped:
        return SkippedStatus();
    case TFileStatus::None:
        break;
    }
    return {};
}

void SetFileStatus(TGenerationJob &job, TFileStatus status)
{
    job.iStatus = status;
    job.sTmp = FileStatusText(status);
}

TFileStatus SetEndedFileStatus(TGenerationJob &job, const TFileOutcome &outcome, TStatusRule rule,
                               bool goesOn)
{
    const TFileStatus status = EndedFileStatus(job, outcome, rule, goesOn);
    SetFileStatus(job, status);
    return status;
}
