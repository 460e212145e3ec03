#pragma once

#include "engine/behind_worker.h"
#include "engine/chunk_buffer.h"
#include "engine/file_outcome.h"
#include "engine/file_system.h"
#include "engine/free_space.h"
#include "engine/generation_job.h"

#include <QString>
#include <QtGlobal>
#include <memory>
#include <optional>

class TXoshiro256;

// What one writer has of its own: its buffers, and the folders it makes files in, held.
struct TWriter
{
    TChunkBuffer aBuffer;
    TBehindWorker aBehind;
    TPieceRing aPieces;
    std::unique_ptr<TFolder> aTarget; // the target folder, once a file was asked for
    std::unique_ptr<TFolder> aLeaf;   // the folder below the target made last
    QString sMadeFolder;              // aLeaf's path below the target
    // Which file WriteOneFile made last, when it can tell.
    std::optional<TFileIdentity> aMade;
    // The free space the job found, shared with its other writers; null: asked before every file.
    TFreeSpaceBudget *pFreeSpace = nullptr;

    TFolder &Target(TFileSystem &fs, const TGenerationJob &job)
    {
        if (!aTarget)
            aTarget = fs.OpenFolder(job.sDirectoryToWriteTo);
        return *aTarget;
    }

    // The folder the job's current file goes into: the target, or its folder below the target,
    // made once for the files it holds. Null, with the reason, when that folder cannot be made.
    TFolder *FolderFor(TFileSystem &fs, const TGenerationJob &job, QString *sReason)
    {
        if (job.sCurrentFolder.isEmpty())
            return &Target(fs, job);
        if (job.sCurrentFolder != sMadeFolder) {
            aLeaf.reset();
            sMadeFolder.clear();
            aLeaf = Target(fs, job).MakeFolder(job.sCurrentFolder, sReason);
            if (!aLeaf)
                return nullptr;
            sMadeFolder = job.sCurrentFolder;
        }
        return aLeaf.get();
    }
};

// Whether the current file is made as a sparse file: asked for, and its content is zero bytes.
bool MakesSparseFile(const TGenerationJob &job, const TJobServices &services);

// Room a file takes on the file system beyond its bytes, at most (a block for its bytes cut at a
// block's end, one for its folder growing): the free space asked before a file less this for
// every file not yet made is the least that file finds.
constexpr qint64 kFileRoom = 8192;

// Whether the current file, length bytes of it taking room, fits in the free space the job has
// found with room bytes of the writer's files not yet made, asking the file system as the job's
// rule says.
TFreeSpaceBudget::TJudgement JudgeFreeSpace(const TGenerationJob &job, TFileSystem &fs,
                                            const TJobServices &services, TWriter &writer,
                                            qint64 length, qint64 room);

// Creates the current file (and its folder below the target, unless the writer made it last),
// reserves its room or makes it sparse when asked, and writes its iFileSizeToWrite bytes of
// content (jobStream: as JobContentSource takes it), asking goOn after every chunk. What was
// written stays, whatever the end. How it went, with the file the writer made.
TFileOutcome WriteCurrentFile(TGenerationJob &job, const TGoOn &goOn, const TJobServices &services,
                              TFileSystem &fs, TWriter &writer, TXoshiro256 *jobStream,
                              const TByteSink &onBytes);

// Writes the current file when the free space takes it (and the front end does not leave what
// is at its name as it is).
TFileOutcome MakeCurrentFile(TGenerationJob &job, const TGoOn &goOn, const TJobServices &services,
                             TFileSystem &fs, TWriter &writer, TXoshiro256 *randomBytes,
                             const TByteSink &onBytes);
