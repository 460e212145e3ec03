#include "engine/one_writer.h"

#include "engine/ended_files.h"
#include "engine/file_plan.h"
#include "engine/file_random.h"
#include "engine/file_status.h"
#include "engine/file_system.h"
#include "engine/file_writer.h"
#include "engine/job_failure.h"
#include "engine/job_messages.h"
#include "engine/made_files.h"
#include "engine/random_source.h"
#include "engine/small_file_batch.h"
#include "engine/writer_pool.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace {

// Puts the job's current file, just planned, before its row.
void ClearPlannedFile(TGenerationJob &job)
{
    job.aListItem = kNoRow;
    job.iFreeSpace = -1;
    job.bNoRoom = false;
}

// One writer's run over the job's files.
class TOneWriterRun
{
public:
    TOneWriterRun(JobWindowSteps &steps, TJobFlags &flags, const TJobServices &services,
                  TGenerationJob &job, TFileSystem &fs, bool &rowOpen)
        : aSteps(steps), aFlags(flags), aServices(services), aJob(job), aFs(fs), bRowOpen(rowOpen),
          aMade(services), aFreeSpace(services.iFreeSpaceAsking), aGoOn{flags.bCanContinue},
          iStep(std::max(job.iFileStep, 1)), bTogether(job.bFileStreams && fs.MakesFilesTogether())
    {
        if (job.bUseRandomBytes && !job.bFileStreams)
            aRandomBytes.emplace(job.iRandomBytesSeed);
        aWriter.pFreeSpace = &aFreeSpace;
    }

    // Makes the files; false when the job ended before the last.
    bool Run(bool folderRefused)
    {
        for (qint64 i = aJob.iFirstFile; i < aJob.iFileNumber; i += iStep) {
            PlanCurrentFile(aJob, qint32(i), aRandom);
            ClearPlannedFile(aJob);
            // The free space is asked of the folder, so a folder that cannot be named to the
            // system ends the job before anything is asked of it.
            if (folderRefused) {
                bRowOpen = true;
                aSteps.AddFileRow(aJob);
                ReportFailure(aSteps, aJob, bRowOpen,
                              NotWritten({CurrentFilePath(aJob), RefusedFolderNameReason()}));
                return false;
            }
            const bool goesOn =
                bTogether && FitsTogether(aJob, aServices) ? MakeTogether(i) : MakeOne();
            if (!goesOn)
                return false;
        }
        return true;
    }

    const TMadeFiles &Made() const { return aMade; }

private:
    // The current file: its row, the file, its status. False when the job ends with it.
    bool MakeOne()
    {
        bRowOpen = true;
        aSteps.AddFileRow(aJob);
        const TFileOutcome outcome =
            MakeCurrentFile(aJob, aGoOn, aServices, aFs, aWriter,
                            aRandomBytes ? &*aRandomBytes : nullptr, aServices.aOnBytesWritten);
        if (outcome.aFailure) {
            aJob.bNoRoom = outcome.aFailure->bNoRoom;
            ReportFailure(aSteps, aJob, bRowOpen, NotWritten(*outcome.aFailure));
            return false;
        }
        if (outcome.bDiskFull) {
            aSteps.ReportDiskFull(aJob, DiskFullMessage());
            aFlags.bCanContinue.store(false);
        }

        AdvanceFileSize(aJob, aRandom);

        TellFileStatus(aSteps, aServices, aFlags, aMade, aJob, outcome);
        bRowOpen = false;
        return aFlags.bCanContinue.load();
    }

    // The current file (file i) and the small ones that follow it in its folder, made together
    // and then told; i becomes the last one begun. False when the job ends with them.
    bool MakeTogether(qint64 &i)
    {
        std::vector<TGenerationJob> files = FilesWith(i);
        std::vector<TFileOutcome> outcomes(files.size());
        const qsizetype begun = MakeFiles(files, outcomes);
        TEndedFiles told(aSteps, aFlags, aServices, aMade, true);
        for (qsizetype k = 0; k < begun; ++k) {
            aJob = std::move(files[size_t(k)]);
            told.Tell(aJob, outcomes[size_t(k)], bRowOpen);
        }
        i += (begun - 1) * iStep;
        if (told.ReportFailure(aJob, bRowOpen))
            return false;
        return aFlags.bCanContinue.load();
    }

    // The current file (file i) and those after it that are made with it: in its folder, made
    // together too, as many as fit in kTogetherFiles and kTogetherBytes.
    std::vector<TGenerationJob> FilesWith(qint64 i)
    {
        std::vector<TGenerationJob> files{aJob};
        qint64 bytes = std::max<qint64>(aJob.iFileSizeToWrite, 0);
        for (qint64 next = i + iStep;
             next < aJob.iFileNumber && qsizetype(files.size()) < kTogetherFiles; next += iStep) {
            TGenerationJob file = files.back();
            PlanCurrentFile(file, qint32(next), aRandom);
            ClearPlannedFile(file);
            const qint64 length = std::max<qint64>(file.iFileSizeToWrite, 0);
            if (file.sCurrentFolder != aJob.sCurrentFolder || !FitsTogether(file, aServices) ||
                bytes + length > kTogetherBytes)
                break;
            bytes += length;
            files.push_back(std::move(file));
        }
        return files;
    }

    // Makes files together; how many were begun (the rest were never looked at).
    qsizetype MakeFiles(std::vector<TGenerationJob> &files, std::vector<TFileOutcome> &outcomes)
    {
        std::vector<TGenerationJob *> jobs;
        std::vector<TFileOutcome *> told;
        for (size_t k = 0; k < files.size(); ++k) {
            jobs.push_back(&files[k]);
            told.push_back(&outcomes[k]);
        }
        // The bytes are passed on as each file's row is told.
        const TByteSink none;
        return MakeFilesTogetherCaught(jobs, told, {aGoOn, aServices, aFs, aWriter, none});
    }

    JobWindowSteps &aSteps;
    TJobFlags &aFlags;
    const TJobServices &aServices;
    TGenerationJob &aJob;
    TFileSystem &aFs;
    bool &bRowOpen;
    TMadeFiles aMade;
    std::optional<TXoshiro256> aRandomBytes;
    TFreeSpaceBudget aFreeSpace;
    TWriter aWriter;
    const TGoOn aGoOn;
    // Sizes and random names draw from the shared source, as the front end's plan expects.
    TRandomSource &aRandom = TRandomSource::Shared();
    const qint64 iStep;
    // Asked on this thread, the one that makes the files.
    const bool bTogether;
};

} // namespace

void RunOneWriter(JobWindowSteps &steps, TJobFlags &flags, const TJobServices &services,
                  TGenerationJob &job, TFileSystem &fs, bool &bRowOpen, bool folderRefused,
                  TFolder *held, const QStringList &madeAbove)
{
    TOneWriterRun run(steps, flags, services, job, fs, bRowOpen);
    if (run.Run(folderRefused))
        SettleMadeFiles(steps, services, job, fs, held, run.Made(), madeAbove);
}
