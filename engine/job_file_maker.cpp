/*
 * Makes the files a writer has taken, as one batch or one at a time, judged by the first of them.
 * Either way the outcomes land in the taken TPoolFile entries and free space is accounted through
 * the budget that aWriter points to. The caller must go by the returned count, since a single file
 * returns 1 however many were passed.
 */
#include "engine/job_file_maker.h"

#include "engine/file_system.h"
#include "engine/job_failure.h"
#include "engine/small_file_batch.h"

#include <optional>
#include <vector>

TJobFileMaker::TJobFileMaker(const TJobServices &services, TFileSystem &fs,
                             TFreeSpaceBudget &freeSpace)
    : aServices(services), aFs(fs), bCanTogether(fs.MakesFilesTogether())
{
    aWriter.pFreeSpace = &freeSpace;
}

bool TJobFileMaker::TakesTogether(const TGenerationJob &job) const
{
    return bCanTogether && FitsTogether(job, aServices);
}

void TJobFileMaker::MakeOne(TPoolFile &work, const TGoOn &goOn, const TByteSink &onBytes)
{
    const std::optional<QString> thrown = ReasonThrown([&] {
        work.aOutcome = MakeCurrentFile(work.aJob, goOn, aServices, aFs, aWriter, nullptr, onBytes);
    });
    if (thrown)
        work.aOutcome = {.aFailure = TFileFailure{CurrentFilePath(work.aJob), *thrown}};
}

qsizetype TJobFileMaker::Make(std::span<TPoolFile *const> taken, const TGoOn &goOn,
                              const TByteSink &onBytes)
{
    if (!TakesTogether(taken.front()->aJob)) {
        MakeOne(*taken.front(), goOn, onBytes);
        return 1;
    }
    // The lists run in parallel: entry i of outcomes belongs to entry i of jobs, both pointing
    // into the caller's files.
    std::vector<TGenerationJob *> jobs;
    std::vector<TFileOutcome *> outcomes;
    for (TPoolFile *work : taken) {
        jobs.push_back(&work->aJob);
        outcomes.push_back(&work->aOutcome);
    }
    return MakeFilesTogetherCaught(jobs, outcomes, {goOn, aServices, aFs, aWriter, onBytes});
}
