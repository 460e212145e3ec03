#pragma once

#include "engine/file_outcome.h"
#include "engine/generation_job.h"

#include <QtGlobal>
#include <functional>
#include <memory>
#include <span>

// A file planned for the writers, and how it went once a writer is done with it.
struct TPoolFile
{
    TGenerationJob aJob;
    TFileOutcome aOutcome;
};

// The files a writer takes together, at most: so many of them and so many bytes in all, so that
// a stop still ends the writer soon.
inline constexpr qsizetype kTogetherFiles = 64;
inline constexpr qint64 kTogetherBytes = qint64(256) << 10;

// How one writer of a pool makes the files it takes. Each writer has a maker of its own, made on
// the writer's thread; a maker is only ever called there.
class TFileMaker
{
public:
    virtual ~TFileMaker() = default;

    // Whether the file, taken first, is made with the files that follow it in its folder and are
    // made together too (as many as fit in kTogetherFiles and kTogetherBytes), all as the
    // writer's current piece. Asked while the pool is locked: it only looks at the job.
    virtual bool TakesTogether(const TGenerationJob &job) const = 0;

    // Makes files, in order: one, or the files taken together. Puts how each went into its
    // aOutcome, asks goOn between pieces and tells onBytes the bytes it puts out. Returns how
    // many it began, the first always: the rest are never begun and go back to the pool. Does
    // not throw (a reason thrown is the outcome of a file that failed).
    virtual qsizetype Make(std::span<TPoolFile *const> files, const TGoOn &goOn,
                           const TByteSink &onBytes) = 0;
};

// Makes the maker of a writer, on that writer's thread as it starts.
using TFileMakers = std::function<std::unique_ptr<TFileMaker>()>;

// Several writers on a job's files, each keeping to a folder of its own where it can
// (FileToTake); the job's thread plans the files ahead (Add) and reports each one, in order, once
// it has ended (Front, Ended, Pop). A file that failed or found no room, a stop (the flags'
// bCanContinue cleared) or Stop ends every writer after its current piece; the files no writer
// began are then never reported.
class TWriterPool
{
public:
    TWriterPool(TJobFlags &flags, TFileMakers makers);
    TWriterPool(const TWriterPool &) = delete;
    TWriterPool &operator=(const TWriterPool &) = delete;
    ~TWriterPool(); // stops the writers

    // Starts the writers. Files may be added before.
    void Start(qint32 writers);

    // Ends every writer after its current piece and waits for them.
    void Stop();

    // Files planned and not yet reported.
    qsizetype Planned();

    // Adds a planned file; returns the files planned and not yet reported.
    qsizetype Add(TGenerationJob job);

    // The next file in order once it has ended, Waiting when bytes were written meanwhile, or
    // None when no file is left to report (none planned, or none begun when the writers were
    // ended: files never begun are passed over).
    enum class TNext
    {
        Ended,
        Waiting,
        None
    };
    TNext Front();

    // The front file, ended, after Front said so; only the job's thread touches it until it is
    // popped.
    TPoolFile &Ended();
    void Pop();

    // Bytes the writers put out since the last call.
    qint64 TakeBytes();

    // Whether the writers go on: the job was not stopped and no writer ended it.
    bool GoesOn() const;

private:
    class TState;
    // Shared with the writers' threads.
    std::unique_ptr<TState> aState;
};
