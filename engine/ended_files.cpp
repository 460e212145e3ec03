/*
 * Reports each ended file as a row with its status, and holds the first failure back until
 * ReportFailure is called after the rows. Tell opens the row, passes on bytes and a full disk,
 * then leaves the status to TellFileStatus, which also records files made.
 */
#include "engine/ended_files.h"

#include "engine/file_status.h"
#include "engine/job_failure.h"
#include "engine/job_messages.h"
#include "engine/made_files.h"

namespace {

// Whether a file that ended with status is one of the job's files made (TMadeFiles).
bool MadeByTheJob(TFileStatus status, const TFileOutcome &outcome)
{
    // A kept file counts even when its status is not Done.
    return status == TFileStatus::Done || outcome.bKept;
}

} // namespace

void TellFileStatus(JobWindowSteps &steps, const TJobServices &services, const TJobFlags &flags,
                    TMadeFiles &made, TGenerationJob &job, const TFileOutcome &outcome)
{
    const TFileStatus status =
        SetEndedFileStatus(job, outcome, services.iStatusRule, flags.bCanContinue.load());
    if (MadeByTheJob(status, outcome))
        made.Add(job, outcome);
    steps.SetFileRowStatus(job);
}

void TEndedFiles::Tell(TGenerationJob &job, const TFileOutcome &outcome, bool &bRowOpen)
{
    bRowOpen = true;
    aSteps.AddFileRow(job);
    if (bTellBytes && job.iFileBytesWritten > 0 && aServices.aOnBytesWritten)
        aServices.aOnBytesWritten(job.iFileBytesWritten);
    if (outcome.aFailure)
        job.bNoRoom = outcome.aFailure->bNoRoom;
    if (outcome.bDiskFull) {
        // Told once: other writers may have found no room for theirs at the same time.
        if (!bToldNoRoom)
            aSteps.ReportDiskFull(job, DiskFullMessage());
        bToldNoRoom = true;
        // Cleared before TellFileStatus, which reads the flag when it sets this file's status.
        aFlags.bCanContinue.store(false);
    }
    TellFileStatus(aSteps, aServices, aFlags, aMade, job, outcome);
    bRowOpen = false;
    // Later failures are dropped. The job is copied with the first, since the caller's may stand
    // for another file by the time it is reported.
    if (outcome.aFailure && !aFailure) {
        aFailure = NotWritten(*outcome.aFailure);
        aFailedJob = job;
    }
}

bool TEndedFiles::ReportFailure(TGenerationJob &job, bool &bRowOpen)
{
    if (!aFailure)
        return false;
    job = aFailedJob;
    ::ReportFailure(aSteps, job, bRowOpen, *aFailure);
    return true;
}
