#pragma once

#include "engine/file_outcome.h"
#include "engine/generation_job.h"

#include <QString>
#include <exception>
#include <new>
#include <optional>

class TFileSystem;

// What a file's failure is told by: what it was, its path, and the reason a call threw.

// A file not written, as the job reports it.
TJobFailure NotWritten(const TFileFailure &failure);

// The whole path of the job's current file.
QString CurrentFilePath(const TGenerationJob &job);

// The job's current file failed for sReason.
TFileFailure FileFailure(const TGenerationJob &job, const QString &sReason);

// Why the job's current file could not be created: in a folder that could not be made, the
// folder's reason ("Read-only file system") tells more than the file's ("No such file or
// directory").
QString CreateFailureReason(const TGenerationJob &job, TFileSystem &fs, const QString &sReason);

// The job's current file could not be synced: a failed file, whatever the reason (the bytes the
// system took are on disk or lost; there is no room to find for them).
TFileFailure SyncFailure(const TGenerationJob &job, const QString &sReason);

QString MemoryReason();
QString ErrorText(const char *what);

// Runs work; the reason it threw, if it did.
template <typename TWork> std::optional<QString> ReasonThrown(const TWork &work)
{
    try {
        work();
    } catch (const std::bad_alloc &) {
        return MemoryReason();
    } catch (const std::exception &error) {
        return ErrorText(error.what());
    } catch (...) {
        return ErrorText(nullptr);
    }
    return std::nullopt;
}

// Marks the current row "Failed" (when a file's row is still open), keeps the failure in the job
// and shows its message; a step that throws here is passed over, so the job still ends as every
// job ends.
void ReportFailure(JobWindowSteps &steps, TGenerationJob &job, bool &bRowOpen,
                   const TJobFailure &failure);
