#pragma once

#include "engine/file_outcome.h"
#include "engine/generation_job.h"

#include <QString>
#include <optional>

class TMadeFiles;

// Tells the job's front end the files that ended, a row at a time in file order, once each has
// ended (the writers of a pool, or one writer's files made together): its row, then its status.
// A failure's message waits for the rows of the files begun; no room stops the job.
class TEndedFiles
{
public:
    // tellBytes: each file's bytes are passed on (TJobServices::aOnBytesWritten) while its row
    // is open, as when it is written after its row is told; else the writers pass them on.
    TEndedFiles(JobWindowSteps &steps, TJobFlags &flags, const TJobServices &services,
                TMadeFiles &made, bool tellBytes = false)
        : aSteps(steps), aFlags(flags), aServices(services), aMade(made), bTellBytes(tellBytes)
    {
    }

    // Tells job, which ended as outcome says: its row is open while it is told.
    void Tell(TGenerationJob &job, const TFileOutcome &outcome, bool &bRowOpen);

    // Once the rows are told: the first failure's message, with its file as job. False when
    // none failed.
    bool ReportFailure(TGenerationJob &job, bool &bRowOpen);

private:
    JobWindowSteps &aSteps;
    TJobFlags &aFlags;
    const TJobServices &aServices;
    TMadeFiles &aMade;
    const bool bTellBytes;
    std::optional<TJobFailure> aFailure;
    TGenerationJob aFailedJob;
    bool bToldNoRoom = false;
};

// Sets the status of the job's current file, which ended as outcome says, by the job's rule
// (the one status function of every writer); a file made is kept in made; then its row is told
// the status.
void TellFileStatus(JobWindowSteps &steps, const TJobServices &services, const TJobFlags &flags,
                    TMadeFiles &made, TGenerationJob &job, const TFileOutcome &outcome);
