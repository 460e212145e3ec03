#pragma once

#include "engine/file_writer.h"
#include "engine/writer_pool.h"

#include <span>

class TFileSystem;
class TFreeSpaceBudget;

// How the job's writers make the files they take: each with a TWriter of its own, together
// where the file services make many small files at once.
class TJobFileMaker final : public TFileMaker
{
public:
    // Made on the writer's thread: what the file services can do may be the thread's own.
    TJobFileMaker(const TJobServices &services, TFileSystem &fs, TFreeSpaceBudget &freeSpace);

    bool TakesTogether(const TGenerationJob &job) const override;

    // Makes the taken files, together where they can be, one at a time where not; returns how
    // many were begun (the rest were left when the job ended).
    qsizetype Make(std::span<TPoolFile *const> taken, const TGoOn &goOn,
                   const TByteSink &onBytes) override;

private:
    // Makes the first file taken on its own.
    void MakeOne(TPoolFile &work, const TGoOn &goOn, const TByteSink &onBytes);

    const TJobServices &aServices;
    TFileSystem &aFs;
    const bool bCanTogether;
    TWriter aWriter;
};
