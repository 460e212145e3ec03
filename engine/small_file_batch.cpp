#include "engine/small_file_batch.h"

#include "engine/content_source.h"
#include "engine/file_hash.h"
#include "engine/file_system.h"
#include "engine/file_writer.h"
#include "engine/job_failure.h"
#include "engine/job_messages.h"
#include "engine/made_files.h"
#include "engine/paths.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace {

// Makes the current file's bytes, length of them, into data: the same bytes WriteOneFile writes
// (the file's content is seekable: FitsTogether).
void FillWholeFile(const TGenerationJob &job, char *data, qint64 length)
{
    JobContentSource(job, nullptr).Fill(0, data, length);
}

// Why a file of a batch was not written: its sync failed, or its write or close, or it could
// not be created.
TFileFailure BatchFileFailure(const TGenerationJob &job, TFileSystem &fs,
                              const TNewFileResult &result)
{
    if (result.bSyncFailed)
        return SyncFailure(job, result.sReason);
    return FileFailure(job, result.bCreated ? result.sReason
                                            : CreateFailureReason(job, fs, result.sReason));
}

// The bytes the files of jobs take in all.
qint64 TotalLength(std::span<TGenerationJob *const> jobs)
{
    qint64 total = 0;
    for (const TGenerationJob *job : jobs)
        total += std::max<qint64>(job->iFileSizeToWrite, 0);
    return total;
}

// One run of MakeFilesTogether: the files waiting in the writer's buffer, and how far it got.
class TTogetherRun
{
public:
    TTogetherRun(std::span<TGenerationJob *const> jobs, std::span<TFileOutcome *const> outcomes,
                 const TTogetherServices &with, TTogether &progress)
        : aJobs(jobs), aOutcomes(outcomes), aWith(with), aProgress(progress),
          pBytes(with.writer.aBuffer.Raw(std::max<qint64>(TotalLength(jobs), 1)))
    {
        aFiles.reserve(jobs.size());
        aResults.reserve(jobs.size());
    }

    // The files taken together are the writer's current piece: a stop or another writer's end
    // comes after them.
    void Run()
    {
        for (TGenerationJob *job : aJobs) {
            if (bFailed || !Take(*job, *aOutcomes[size_t(aProgress.iBegun)]))
                break;
        }
        MakeWaiting();
    }

private:
    // Begins the file: its bytes wait with the others, or it ends the run (false), made alone
    // after those waiting or never begun when they failed.
    bool Take(TGenerationJob &job, TFileOutcome &outcome)
    {
        const qint64 length = std::max<qint64>(job.iFileSizeToWrite, 0);
        if (!JudgeRoom(job, length))
            return false;
        const bool refused =
            job.bCont && IsRefusedFileName(job.sCurrentFileName, aWith.services.iPathRules);
        const bool newFolder = job.bCont && !refused && !job.sCurrentFolder.isEmpty() &&
                               job.sCurrentFolder != aWith.writer.sMadeFolder;
        // This file goes on its own: the files waiting are made first.
        if ((!job.bCont || refused || newFolder) && !MakeWaiting())
            return false;
        ++aProgress.iBegun;
        job.aFileHash.clear();
        TFolder *const folder = FolderOrEnd(job, outcome, refused);
        if (folder == nullptr) {
            ++aProgress.iSettled;
            return false;
        }
        pFolder = folder;
        Wait(job, length);
        return true;
    }

    // The free space, less what the files waiting take; when that leaves too little, they are
    // made first and the free space asked again. False when those waiting failed.
    bool JudgeRoom(TGenerationJob &job, qint64 length)
    {
        TFreeSpaceBudget::TJudgement judged =
            JudgeFreeSpace(job, aWith.fs, aWith.services, aWith.writer, length, iRoom);
        if (!aFiles.empty() && !judged.bFits) {
            if (!MakeWaiting())
                return false;
            judged = JudgeFreeSpace(job, aWith.fs, aWith.services, aWith.writer, length, iRoom);
        }
        job.iFreeSpace = judged.iFree;
        job.bCont = judged.bFits;
        return true;
    }

    // The folder the file goes into; null, with outcome told, when the file is not made: no
    // room, a name the system is not given, or a folder that cannot be made.
    TFolder *FolderOrEnd(const TGenerationJob &job, TFileOutcome &outcome, bool refused)
    {
        if (!job.bCont) {
            outcome.bDiskFull = true;
            return nullptr;
        }
        if (refused) {
            outcome.aFailure = FileFailure(job, RefusedFileNameReason());
            return nullptr;
        }
        QString reason;
        TFolder *const folder = aWith.writer.FolderFor(aWith.fs, job, &reason);
        if (folder == nullptr)
            outcome.aFailure = FileFailure(job, reason);
        return folder;
    }

    // Makes the file's bytes after those of the files waiting (hashed when asked), to wait with
    // them.
    void Wait(TGenerationJob &job, qint64 length)
    {
        char *data = pBytes + iUsed;
        FillWholeFile(job, data, length);
        if (aWith.services.iHash) {
            TStreamHash hash(*aWith.services.iHash);
            hash.Add(data, length);
            job.aFileHash = hash.FinishHex();
        }
        aFiles.push_back({job.sCurrentFileName, data, length, KeepsMadeFiles(aWith.services),
                          aWith.services.iSync == TSyncMode::File});
        iUsed += length;
        iRoom += length + kFileRoom;
    }

    // Hands the files waiting to the system and tells how each went. After the first that
    // failed, those that left nothing behind count as never begun. False when one failed.
    bool MakeWaiting()
    {
        if (aFiles.empty())
            return !bFailed;
        aResults.assign(aFiles.size(), {});
        pFolder->MakeNewFiles(aFiles, aResults);
        const size_t told = FilesToTell();
        qint64 made = 0; // bytes written, passed on once for the batch
        for (size_t i = 0; i < told; ++i) {
            TGenerationJob &job = *aJobs[size_t(aProgress.iSettled)];
            TFileOutcome &outcome = *aOutcomes[size_t(aProgress.iSettled)];
            made += Settle(job, outcome, aFiles[i].iLength, aResults[i]);
            bFailed = bFailed || outcome.aFailure.has_value();
            ++aProgress.iSettled;
        }
        aProgress.iBegun -= qsizetype(aFiles.size() - told);
        if (aWith.onBytes && made > 0)
            aWith.onBytes(made);
        aFiles.clear();
        iRoom = 0;
        // A file written the usual way may have left its bytes in the buffer: they count no more.
        aWith.writer.aBuffer.Raw(0);
        return !bFailed;
    }

    // How many of the files waiting are told: up to the first that failed, and then up to the
    // last that left something behind (written, or made before it failed).
    size_t FilesToTell() const
    {
        size_t told = 0;
        bool failed = false;
        for (size_t i = 0; i < aResults.size(); ++i) {
            const TNewFileResult &result = aResults[i];
            const bool isFailed = result.iState == TNewFileResult::TState::Failed;
            if (!failed || result.iState == TNewFileResult::TState::Written ||
                (isFailed && result.bCreated))
                told = i + 1;
            failed = failed || isFailed;
        }
        return told;
    }

    // Puts how the system made a file of length bytes into its job and outcome; the bytes it
    // put out.
    qint64 Settle(TGenerationJob &job, TFileOutcome &outcome, qint64 length,
                  const TNewFileResult &result)
    {
        switch (result.iState) {
        case TNewFileResult::TState::Written:
            outcome.aIdentity = result.aIdentity;
            job.iFileSizeToWrite -= length;
            job.iFileBytesWritten += length;
            return length;
        case TNewFileResult::TState::Exists:
            job.aFileHash.clear();
            // After a file that failed, one in the way is left as it is.
            if (bFailed)
                outcome.bSkipped = true;
            else
                SettleExisting(job, outcome);
            return 0;
        case TNewFileResult::TState::Failed:
            break;
        }
        job.aFileHash.clear();
        job.iFileBytesWritten += result.iWritten;
        outcome.aFailure = BatchFileFailure(job, aWith.fs, result);
        return result.iWritten;
    }

    // Something was at the file's name: left alone, kept as the job's, or replaced the usual way,
    // which looks at what it is first.
    void SettleExisting(TGenerationJob &job, TFileOutcome &outcome)
    {
        const TJobServices &services = aWith.services;
        if (services.bNoClobber) {
            outcome.bSkipped = true;
        } else if (services.aLeaveAsItIs && services.aLeaveAsItIs(job)) {
            outcome.bSkipped = true;
            outcome.bKept = true;
        } else {
            outcome = WriteCurrentFile(job, aWith.goOn, services, aWith.fs, aWith.writer, nullptr,
                                       aWith.onBytes);
        }
    }

    std::span<TGenerationJob *const> aJobs;
    std::span<TFileOutcome *const> aOutcomes;
    const TTogetherServices &aWith;
    TTogether &aProgress;
    char *pBytes;
    std::vector<TNewFile> aFiles;
    std::vector<TNewFileResult> aResults;
    qint64 iUsed = 0;
    qint64 iRoom = 0; // the most the files waiting take
    bool bFailed = false;
    TFolder *pFolder = nullptr; // the folder of the files waiting
};

} // namespace

bool FitsTogether(const TGenerationJob &job, const TJobServices &services)
{
    return services.iAllocation == TAllocation::Write && !services.bPauseBeforeChunk &&
           job.iFileSizeToWrite <= kTogetherFileLength && JobContentSeekable(job);
}

void MakeFilesTogether(std::span<TGenerationJob *const> jobs,
                       std::span<TFileOutcome *const> outcomes, const TTogetherServices &with,
                       TTogether &progress)
{
    TTogetherRun(jobs, outcomes, with, progress).Run();
}

qsizetype MakeFilesTogetherCaught(std::span<TGenerationJob *const> jobs,
                                  std::span<TFileOutcome *const> outcomes,
                                  const TTogetherServices &with)
{
    TTogether progress;
    const std::optional<QString> thrown =
        ReasonThrown([&] { MakeFilesTogether(jobs, outcomes, with, progress); });
    if (thrown) {
        // The files begun and not told went no further than the buffer: they failed.
        progress.iBegun = std::max(progress.iBegun, progress.iSettled + 1);
        for (qsizetype i = progress.iSettled; i < progress.iBegun; ++i)
            *outcomes[size_t(i)] = {.aFailure =
                                        TFileFailure{CurrentFilePath(*jobs[size_t(i)]), *thrown}};
    }
    return progress.iBegun;
}
