#include "engine/generation_job.h"

#include "engine/chunk_buffer.h"
#include "engine/ended_files.h"
#include "engine/file_plan.h"
#include "engine/file_system.h"
#include "engine/free_space.h"
#include "engine/job_failure.h"
#include "engine/job_file_maker.h"
#include "engine/job_messages.h"
#include "engine/made_files.h"
#include "engine/one_writer.h"
#include "engine/paths.h"
#include "engine/random_source.h"
#include "engine/writer_pool.h"

#include <QStringList>
#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

namespace {

// Plans the job's files ahead for the writers of a pool, in order, with the shared source that
// sizes and random names draw from.
class TFilesAhead
{
public:
    TFilesAhead(const TGenerationJob &job, const TJobServices &services)
        : aPlan(job), iNext(job.iFirstFile), iCount(job.iFileNumber),
          iStep(std::max(job.iFileStep, 1)),
          iAhead(qsizetype(services.iWriters) * (kFilesAheadPerWriter + FolderFilesAhead(job)))
    {
    }

    // Plans files while the pool goes on, until those planned and not yet reported are as many
    // as the writers are given ahead, or every file is planned.
    void Plan(TWriterPool &pool)
    {
        for (qsizetype planned = pool.Planned();
             iNext < iCount && pool.GoesOn() && planned < iAhead;) {
            PlanCurrentFile(aPlan, qint32(iNext), aRandom);
            aPlan.aListItem = kNoRow;
            aPlan.iFreeSpace = -1;
            aPlan.bNoRoom = false;
            planned = pool.Add(aPlan);
            iNext += iStep;
        }
    }

private:
    // Files planned ahead for every writer, so none waits for the job's thread, which reports
    // them in batches; in a tree, a folder's files more, so that each writer has a folder.
    static qint64 FolderFilesAhead(const TGenerationJob &job)
    {
        return job.aLayout.LeafCount() > 1
                   ? qMin<qint64>(job.aLayout.FilesPerLeaf(), kFolderFilesAheadPerWriter)
                   : 0;
    }

    TGenerationJob aPlan;
    TRandomSource &aRandom = TRandomSource::Shared();
    qint64 iNext;
    const qint64 iCount;
    const qint64 iStep;
    const qsizetype iAhead;
};

// The job's files with several writers: rows are reported in file order as files end; the first
// failure's message comes after the rows of the files begun.
void RunWriters(JobWindowSteps &steps, TJobFlags &flags, const TJobServices &services,
                TGenerationJob &job, TFileSystem &fs, bool &bRowOpen, TFolder *held,
                const QStringList &madeAbove)
{
    TFilesAhead ahead(job, services);
    // The free space the writers found, shared.
    TFreeSpaceBudget freeSpace(services.iFreeSpaceAsking);
    TWriterPool pool(flags, [&services, &fs, &freeSpace] {
        return std::make_unique<TJobFileMaker>(services, fs, freeSpace);
    });
    pool.Start(services.iWriters);
    TMadeFiles made(services);
    TEndedFiles told(steps, flags, services, made);
    for (;;) {
        ahead.Plan(pool);
        const TWriterPool::TNext front = pool.Front();
        if (const qint64 bytes = pool.TakeBytes(); bytes > 0 && services.aOnBytesWritten)
            services.aOnBytesWritten(bytes);
        if (front == TWriterPool::TNext::None)
            break;
        if (front == TWriterPool::TNext::Waiting)
            continue;

        TPoolFile &work = pool.Ended();
        job = std::move(work.aJob);
        const TFileOutcome outcome = std::move(work.aOutcome);
        pool.Pop();
        told.Tell(job, outcome, bRowOpen);
    }
    pool.Stop();
    if (told.ReportFailure(job, bRowOpen))
        return;
    if (flags.bCanContinue.load())
        SettleMadeFiles(steps, services, job, fs, held, made, madeAbove);
}

void RunJobBody(JobWindowSteps &steps, TJobFlags &flags, const TJobServices &services,
                TGenerationJob &job, bool &bRowOpen)
{
    steps.ShowJobStarted(job);
    if (job.iFileNumber <= 0)
        return;

    steps.ReadDestination(job);
    if (!job.bCont) {
        steps.ReportNoDrive(job, NoDriveMessage());
        return;
    }

    // A target the job makes is an entry of the folder above it, and so on up to the first
    // folder that is there: those are synced at the end too.
    TFileSystem &fs =
        services.aFileSystem != nullptr ? *services.aFileSystem : SystemFileSystem(services.aIo);
    const QStringList madeAbove = services.iSync != TSyncMode::None
                                      ? FoldersAbove(fs, job.sDirectoryToWriteTo)
                                      : QStringList();

    steps.ReadJobOptions(job);

    const bool folderRefused = IsRefusedFolderName(job.sDirectoryToWriteTo, services.iPathRules);
    // Held from the start, so that the end can tell whether it was removed meanwhile.
    const std::unique_ptr<TFolder> held =
        folderRefused ? nullptr : fs.OpenFolder(job.sDirectoryToWriteTo);
    // Files of their own streams can be written in any order, by several writers; one writer
    // makes the files in order, small ones of their own streams together where it can.
    if (services.iWriters > 1 && job.bFileStreams && !folderRefused) {
        RunWriters(steps, flags, services, job, fs, bRowOpen, held.get(), madeAbove);
        return;
    }
    RunOneWriter(steps, flags, services, job, fs, bRowOpen, folderRefused, held.get(), madeAbove);
}

} // namespace

qint64 LetterRunLength(qint64 fileLength)
{
    // A quarter of the file, taken as the 32-bit count the chunk is kept in; a count that comes
    // out as nothing or negative gives whole chunks.
    const auto run =
        static_cast<qint32>(static_cast<quint32>(static_cast<quint64>(fileLength / 4)));
    return run > 0 ? run : kChunkLength;
}

void RunGenerationJob(JobWindowSteps &steps, TJobFlags &flags, const TJobServices &services)
{
    TGenerationJob job;
    flags.bCanContinue.store(true);
    flags.bGeneratingFiles.store(true);

    bool bRowOpen = false;
    if (const std::optional<QString> thrown =
            ReasonThrown([&] { RunJobBody(steps, flags, services, job, bRowOpen); }))
        ReportFailure(steps, job, bRowOpen,
                      {.iKind = TJobFailureKind::Other, .sPath = {}, .sReason = *thrown});

    try {
        steps.ShowJobEnded(job);
    } catch (...) {
        // Nothing is left to tell: the flag below is what the front end waits for.
    }
    flags.bGeneratingFiles.store(false);
}
