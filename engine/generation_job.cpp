#include "engine/generation_job.h"

#include "engine/behind_worker.h"
#include "engine/file_plan.h"
#include "engine/file_random.h"
#include "engine/file_system.h"
#include "engine/job_settings.h"
#include "engine/names.h"
#include "engine/paths.h"
#include "engine/random_source.h"
#include "engine/size_text.h"
#include "engine/writer_claim.h"

#include <QtNumeric>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// The chunk length of zero and letter content, and the largest buffer a job ever holds.
constexpr qint32 kChunkLength = 20971520;

// The job's one chunk buffer. It grows to the longest piece asked for, never beyond one chunk
// of 20 MiB, and is filled again only when its byte value changes.
class TChunkBuffer
{
public:
    const char *Uniform(qint64 length, uchar byte)
    {
        Reserve(length);
        if (iByte != int(byte)) {
            std::memset(aData.get(), byte, size_t(length));
            iByte = byte;
            iFilled = length;
        } else if (iFilled < length) {
            std::memset(aData.get() + iFilled, byte, size_t(length - iFilled));
            iFilled = length;
        }
        return aData.get();
    }

    char *Raw(qint64 length)
    {
        Reserve(length);
        iByte = -1;
        iFilled = 0;
        return aData.get();
    }

private:
    void Reserve(qint64 length)
    {
        if (length <= iCapacity)
            return;
        const qint64 capacity = std::min<qint64>(kChunkLength, std::max(length, iCapacity * 2));
        aData.reset();
        iCapacity = 0;
        iByte = -1;
        iFilled = 0;
        aData = std::make_unique_for_overwrite<char[]>(size_t(capacity));
        iCapacity = capacity;
    }

    std::unique_ptr<char[]> aData;
    qint64 iCapacity = 0;
    qint64 iFilled = 0;
    int iByte = -1;
};

// Why a file could not be made, with its full path.
struct TFileFailure
{
    QString sPath;
    QString sReason;
    bool bNoRoom = false; // the file system ran out of room for it
};

QString FailureMessage(const TFileFailure &failure)
{
    return FileFailureMessage(failure.sPath, failure.sReason);
}

// The whole path of the job's current file.
QString CurrentFilePath(const TGenerationJob &job)
{
    return job.sDirectoryToWriteTo + job.sCurrentFolder + job.sCurrentFileName;
}

// The job's current file failed for sReason.
TFileFailure FileFailure(const TGenerationJob &job, const QString &sReason)
{
    return {CurrentFilePath(job), sReason, IsNoRoomReason(sReason)};
}

// Why the job's current file could not be created: in a folder that could not be made, the
// folder's reason ("Read-only file system") tells more than the file's ("No such file or
// directory").
QString CreateFailureReason(const TGenerationJob &job, TFileSystem &fs, const QString &sReason)
{
    if (!job.sFolderFailure.isEmpty() && !fs.FolderExists(job.sDirectoryToWriteTo))
        return job.sFolderFailure;
    return sReason;
}

QString MemoryReason()
{
    return QString::fromStdString(std::generic_category().message(ENOMEM));
}

QString ErrorText(const char *what)
{
    const QString text = QString::fromUtf8(what != nullptr ? what : "");
    return text.isEmpty() ? QStringLiteral("Unknown error") : text;
}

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

// Whether the current file is made as a sparse file: asked for, and its content is zero bytes.
bool MakesSparseFile(const TGenerationJob &job, const TJobServices &services)
{
    return services.iAllocation == TAllocation::Sparse && job.sCharToWrite.unicode() == 0 &&
           !job.bUseRandomData && !job.bUseRandomBytes;
}

// The digest of length zero bytes, hashed from the chunk buffer into the file's hash.
QByteArray ZeroBytesHash(TStreamHash &hash, qint64 length, TChunkBuffer &buffer)
{
    for (qint64 left = length; left > 0;) {
        const qint64 piece = std::min<qint64>(left, kChunkLength);
        hash.Add(buffer.Uniform(piece, 0), piece);
        left -= piece;
    }
    return hash.FinishHex();
}

// Waits, when it goes, until the work behind the writes is done.
struct TSettleOnExit
{
    TSettleOnExit(TBehindWorker &worker, std::atomic<bool> &stop, TPieceRing &pieces)
        : aWorker(worker), bStop(stop), aPieces(pieces)
    {
    }
    TSettleOnExit(const TSettleOnExit &) = delete;
    TSettleOnExit &operator=(const TSettleOnExit &) = delete;
    ~TSettleOnExit()
    {
        bStop.store(true);
        aPieces.End();
        aWorker.Settle();
    }

    TBehindWorker &aWorker;
    std::atomic<bool> &bStop; // set first: work that looks at it ends early
    TPieceRing &aPieces;      // ended first: work that takes pieces ends after those handed
};

// Makes bytes [0, length) of file index's random blocks again, a part at a time into piece,
// and hashes them, until stop is set. A part small enough to stay in the core's nearest caches
// between being made and hashed.
constexpr qint64 kHashPart = qint64(64) << 10;
static_assert(kHashPart <= TBehindWorker::kPieceLength);

void HashBlocks(TStreamHash &hash, const TContentShape &shape, quint64 index, qint64 length,
                char *piece, const std::atomic<bool> &stop)
{
    for (qint64 offset = 0; offset < length && !stop.load(std::memory_order_relaxed);) {
        const qint64 part = std::min(length - offset, kHashPart);
        FillBlockContent(shape, index, offset, piece, part);
        hash.Add(piece, part);
        offset += part;
    }
}

// What one writer has of its own: its buffers, and the folders it makes files in, held.
struct TWriter
{
    TChunkBuffer aBuffer;
    TBehindWorker aBehind;
    TPieceRing aPieces;
    std::unique_ptr<TFolder> aTarget; // the target folder, once a file was asked for
    std::unique_ptr<TFolder> aLeaf;   // the folder below the target made last
    QString sMadeFolder;              // aLeaf's path below the target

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

// Whether a writer goes on: the front end has not stopped the job and, with several writers, no
// writer has ended it.
struct TGoOn
{
    const std::atomic<bool> &bCanContinue;
    const std::atomic<bool> *pEnded = nullptr;

    bool operator()() const
    {
        return bCanContinue.load() && (pEnded == nullptr || !pEnded->load());
    }
};

// Where a writer counts the bytes it puts out; may be empty.
using TByteSink = std::function<void(qint64)>;

// Creates the current file (and its folder below the target, unless the writer made it last)
// and writes iFileSizeToWrite bytes in chunks, asking goOn after every chunk. Returns the
// failure when the file could not be created, written in full or closed; what was written stays.
std::optional<TFileFailure> WriteOneFile(TGenerationJob &job, const TGoOn &goOn,
                                         const TJobServices &services, TFileSystem &fs,
                                         TWriter &writer, TXoshiro256 *randomBytes,
                                         const TByteSink &onBytes, bool &bSkipped)
{
    TChunkBuffer &buffer = writer.aBuffer;
    const auto count = [&job, &onBytes](qint64 bytes) {
        job.iFileBytesWritten += bytes;
        if (onBytes)
            onBytes(bytes);
    };
    bSkipped = false;
    job.aFileHash.clear();
    const auto failure = [&job](const QString &sReason) { return FileFailure(job, sReason); };
    if (IsRefusedFileName(job.sCurrentFileName, services.iPathRules))
        return failure(QStringLiteral("This file name is not allowed"));

    QString folderReason;
    TFolder *const into = writer.FolderFor(fs, job, &folderReason);
    if (into == nullptr)
        return failure(folderReason);
    TFolder &folder = *into;

    // The hash starts before the file is made: a hash that cannot start leaves no file behind.
    std::optional<TStreamHash> hash;
    if (services.iHash)
        hash.emplace(*services.iHash);

    QString reason;
    bool exists = false;
    std::unique_ptr<TOutputFile> file =
        services.bNoClobber ? folder.CreateNewOutputFile(job.sCurrentFileName, &reason, &exists)
                            : folder.CreateOutputFile(job.sCurrentFileName, &reason);
    if (!file && exists) {
        bSkipped = true;
        return std::nullopt;
    }
    if (!file)
        return failure(CreateFailureReason(job, fs, reason));

    // The whole file's space first, when asked: reserved, or (zero content) had as a hole.
    const qint64 fileLength = std::max<qint64>(job.iFileSizeToWrite, 0);
    if (services.iAllocation == TAllocation::Preallocate && !file->Reserve(fileLength, &reason)) {
        QString ignored;
        (void)file->Close(&ignored);
        return failure(reason);
    }
    if (MakesSparseFile(job, services)) {
        QString closeReason;
        const bool set = file->SetLength(fileLength, &reason);
        const bool closed = file->Close(&closeReason);
        if (!set)
            return failure(reason);
        if (!closed)
            return failure(closeReason);
        job.iFileSizeToWrite = 0;
        if (fileLength > 0)
            count(fileLength);
        if (hash)
            job.aFileHash = ZeroBytesHash(*hash, fileLength, buffer);
        return std::nullopt;
    }

    // Content from the file's own streams: its letters, or its blocks of random bytes.
    const bool fileBytes = job.bFileStreams && job.bUseRandomBytes;
    // Random blocks are made where they are written, a piece at a time. When the file is longer
    // than a piece, the other core hashes them beside the writes, so that the hash no longer holds
    // up the writes. A shorter file is hashed where it is made.
    const bool hashAside = fileBytes && hash && fileLength > TBehindWorker::kPieceLength;
    // SHA-256 bounds the other core: it takes the pieces written rather than make them again. A
    // faster hash makes them again there, which costs less than reading another core's bytes.
    const bool handPieces = hashAside && *services.iHash == THashKind::Sha256;
    // The work behind holds the hash: it is done with it before this function returns.
    std::atomic<bool> stopAside{false};
    const TSettleOnExit settle{writer.aBehind, stopAside, writer.aPieces};
    if (handPieces) {
        writer.aPieces.Start();
        writer.aBehind.Behind([&hash, &pieces = writer.aPieces] {
            pieces.Take([&hash](const char *data, qint64 length) { hash->Add(data, length); });
        });
    } else if (hashAside) {
        char *own = writer.aBehind.OwnBuffer();
        writer.aBehind.Behind([&hash, &stopAside, own, shape = job.aContentShape,
                               index = quint64(job.iCurrentFileIndex), fileLength] {
            HashBlocks(*hash, shape, index, fileLength, own, stopAside);
        });
    }
    std::optional<TXoshiro256> fileLetters;
    if (job.bFileStreams && job.bUseRandomData)
        fileLetters.emplace(FileStreamSeed(job.aContentShape.iSeed, quint64(job.iCurrentFileIndex),
                                           TFileStream::Content));
    qint64 offset = 0;

    qint64 chunkLength = kChunkLength;
    if (randomBytes == nullptr && job.bUseRandomData)
        chunkLength = LetterRunLength(job.iFileSizeToWrite);

    bool written = true;
    do {
        if (services.bPauseBeforeChunk && services.aPause)
            services.aPause(std::chrono::milliseconds(1));
        if (fileLetters)
            job.sCharToWrite = RandomLetter(*fileLetters);
        else if (randomBytes == nullptr && job.bUseRandomData)
            job.sCharToWrite = RandomLetter();
        if (chunkLength > job.iFileSizeToWrite)
            chunkLength = std::max<qint64>(job.iFileSizeToWrite, 0);
        job.iFileSizeToWrite -= chunkLength;

        // A chunk longer than the buffer goes out as consecutive pieces of it.
        const uchar byte = uchar(job.sCharToWrite.unicode() & 0xFF);
        for (qint64 left = chunkLength; left > 0 && written;) {
            // Between pieces of one chunk, when asked to: what is not written stays to do.
            if (services.bStopBetweenPieces && left < chunkLength && !goOn()) {
                job.iFileSizeToWrite += left;
                break;
            }
            const qint64 piece = std::min<qint64>(left, handPieces  ? TPieceRing::kPieceLength
                                                        : fileBytes ? TBehindWorker::kPieceLength
                                                                    : kChunkLength);
            const char *data = nullptr;
            try {
                if (fileBytes) {
                    char *raw = handPieces ? writer.aPieces.Next() : writer.aBehind.FreeBuffer();
                    FillBlockContent(job.aContentShape, quint64(job.iCurrentFileIndex), offset, raw,
                                     piece);
                    data = raw;
                } else if (randomBytes != nullptr) {
                    char *raw = buffer.Raw(piece);
                    randomBytes->Fill(raw, piece);
                    data = raw;
                } else {
                    data = buffer.Uniform(piece, byte);
                }
            } catch (const std::bad_alloc &) {
                reason = MemoryReason();
                written = false;
                break;
            }
            written = file->Write(data, piece, &reason);
            // A failed write may have put out part of the piece (a full disk): those bytes are
            // on disk and are counted too.
            const qint64 done = written ? piece : file->WrittenBeforeFailure();
            if (written) {
                left -= piece;
                offset += piece;
                if (handPieces)
                    writer.aPieces.Hand(piece);
                else if (hash && !hashAside)
                    hash->Add(data, piece);
            }
            if (done > 0)
                count(done);
        }
    } while (written && job.iFileSizeToWrite > 0 && goOn());

    QString closeReason;
    const bool closed = file->Close(&closeReason);
    if (!written)
        return failure(reason);
    if (!closed)
        return failure(closeReason);
    if (hash) {
        if (handPieces) {
            // The work hashes the pieces handed: those written.
            writer.aPieces.End();
        } else if (hashAside && offset < fileLength) {
            // A stop cut the file short: the digest is of the bytes written.
            stopAside.store(true);
            writer.aBehind.Settle();
            hash.emplace(*services.iHash);
            const std::atomic<bool> never{false};
            HashBlocks(*hash, job.aContentShape, quint64(job.iCurrentFileIndex), offset,
                       writer.aBehind.OwnBuffer(), never);
        }
        writer.aBehind.Settle();
        job.aFileHash = hash->FinishHex();
    }
    return std::nullopt;
}

qint64 FreeSpaceForJob(const TGenerationJob &job, TFileSystem &fs, TPathRules rules,
                       TWriter &writer)
{
    if (rules == TPathRules::Windows) {
        if (job.sDriveLetter.isEmpty())
            return -1;
        return fs.FreeSpaceOfDrive(WindowsDriveNumber(job.sDriveLetter.at(0)));
    }
    return writer.Target(fs, job).FreeSpace();
}

// Marks the current row "Failed" (when a file's row is still open) and shows the message; a
// step that throws here is passed over, so the job still ends as every job ends.
void ReportFailure(JobWindowSteps &steps, TGenerationJob &job, bool &bRowOpen,
                   const QString &sMessage)
{
    if (bRowOpen) {
        bRowOpen = false;
        job.sTmp = QStringLiteral("Failed");
        try {
            steps.SetFileRowStatus(job);
        } catch (...) {
        }
    }
    try {
        steps.ReportJobFailed(job, sMessage);
    } catch (...) {
    }
}

// How a file went: failed, left alone, or never begun for want of room; else written (in full
// unless a stop cut it short: then bytes are still to write).
struct TFileOutcome
{
    std::optional<TFileFailure> aFailure;
    bool bSkipped = false;
    bool bDiskFull = false;
};

// Writes the current file when the free space takes it.
TFileOutcome MakeCurrentFile(TGenerationJob &job, const TGoOn &goOn, const TJobServices &services,
                             TFileSystem &fs, TWriter &writer, TXoshiro256 *randomBytes,
                             const TByteSink &onBytes)
{
    TFileOutcome outcome;
    job.aFileHash.clear();
    if (services.aLeaveAsItIs && services.aLeaveAsItIs(job)) {
        outcome.bSkipped = true;
        return outcome;
    }
    // A failed query (-1) never passes, whatever the size.
    const qint64 free = FreeSpaceForJob(job, fs, services.iPathRules, writer);
    job.iFreeSpace = free;
    // A sparse file takes no room for its bytes.
    job.bCont = free >= 0 && free > (MakesSparseFile(job, services) ? 0 : job.iFileSizeToWrite);
    if (!job.bCont) {
        outcome.bDiskFull = true;
        return outcome;
    }
    outcome.aFailure =
        WriteOneFile(job, goOn, services, fs, writer, randomBytes, onBytes, outcome.bSkipped);
    return outcome;
}

// Files made together by one writer: each at most kTogetherFileLength bytes, at most
// kTogetherFiles of them and kTogetherBytes in all, so that a stop still ends the writer soon.
constexpr qint64 kTogetherFileLength = qint64(64) << 10;
constexpr qint64 kTogetherBytes = qint64(256) << 10;
constexpr qsizetype kTogetherFiles = 64;

// Room a file takes on the file system beyond its bytes, at most (a block for its bytes cut at a
// block's end, one for its folder growing): the free space asked before a file less this for
// every file not yet made is the least that file finds.
constexpr qint64 kFileRoom = 8192;

// Whether the current file can be made whole from a buffer with others: it is short (one piece,
// so a stop between pieces never cuts it), written plainly, and its bytes are its own.
bool FitsTogether(const TGenerationJob &job, const TJobServices &services)
{
    const bool uniform = !job.bUseRandomData && !job.bUseRandomBytes;
    return services.iAllocation == TAllocation::Write && !services.bPauseBeforeChunk &&
           job.iFileSizeToWrite <= kTogetherFileLength && (uniform || job.bFileStreams);
}

// Makes the current file's bytes, length of them, into data: the same bytes WriteOneFile writes.
void FillWholeFile(TGenerationJob &job, char *data, qint64 length)
{
    if (job.bUseRandomBytes) {
        FillBlockContent(job.aContentShape, quint64(job.iCurrentFileIndex), 0, data, length);
        return;
    }
    if (!job.bUseRandomData) {
        std::memset(data, job.sCharToWrite.unicode() & 0xFF, size_t(length));
        return;
    }
    // Runs of one letter, each letter drawn from the file's own stream.
    TXoshiro256 letters(FileStreamSeed(job.aContentShape.iSeed, quint64(job.iCurrentFileIndex),
                                       TFileStream::Content));
    const qint64 run = LetterRunLength(job.iFileSizeToWrite);
    qint64 offset = 0;
    do {
        job.sCharToWrite = RandomLetter(letters);
        const qint64 part = std::min(run, length - offset);
        std::memset(data + offset, job.sCharToWrite.unicode() & 0xFF,
                    size_t(std::max<qint64>(part, 0)));
        offset += part;
    } while (offset < length);
}

// How far MakeFilesTogether got: its first iSettled files have their outcomes, and it began the
// first iBegun (the rest it never looked at).
struct TTogether
{
    qsizetype iSettled = 0;
    qsizetype iBegun = 0;
};

// Makes the files of works, all in one folder, each as MakeCurrentFile makes it: its free space
// asked first, then its bytes made into the writer's buffer after those of the files before it;
// the system is then handed all of them at once. A file that finds no room or fails ends it: the
// files after it are not begun.
void MakeFilesTogether(std::span<TGenerationJob *const> jobs,
                       std::span<TFileOutcome *const> outcomes, const TGoOn &goOn,
                       const TJobServices &services, TFileSystem &fs, TWriter &writer,
                       const TByteSink &onBytes, TTogether &progress)
{
    qint64 total = 0;
    for (const TGenerationJob *job : jobs)
        total += std::max<qint64>(job->iFileSizeToWrite, 0);
    char *bytes = writer.aBuffer.Raw(std::max<qint64>(total, 1));
    std::vector<TNewFile> files;
    std::vector<TNewFileResult> results;
    files.reserve(jobs.size());
    results.reserve(jobs.size());
    qint64 used = 0;
    qint64 room = 0; // the most the files not yet made take
    bool failed = false;
    TFolder *folder = nullptr; // the folder of the files waiting
    // Hands the files waiting to the system and tells how each went.
    const auto make = [&] {
        if (files.empty())
            return;
        results.assign(files.size(), {});
        folder->MakeNewFiles(files, results);
        qint64 made = 0; // bytes written, passed on once for the batch
        for (size_t i = 0; i < files.size(); ++i) {
            TGenerationJob &job = *jobs[size_t(progress.iSettled)];
            TFileOutcome &outcome = *outcomes[size_t(progress.iSettled)];
            const TNewFileResult &result = results[i];
            const qint64 length = files[i].iLength;
            if (result.iState == TNewFileResult::TState::Written) {
                job.iFileSizeToWrite -= length;
                job.iFileBytesWritten += length;
                made += length;
            } else if (result.iState == TNewFileResult::TState::Exists) {
                job.aFileHash.clear();
                if (services.bNoClobber || (services.aLeaveAsItIs && services.aLeaveAsItIs(job))) {
                    outcome.bSkipped = true;
                } else {
                    // Something to replace: the usual way looks at what it is first.
                    bool skipped = false;
                    outcome.aFailure =
                        WriteOneFile(job, goOn, services, fs, writer, nullptr, onBytes, skipped);
                    outcome.bSkipped = skipped;
                }
            } else {
                job.aFileHash.clear();
                job.iFileBytesWritten += result.iWritten;
                made += result.iWritten;
                outcome.aFailure = FileFailure(
                    job, result.bCreated ? result.sReason
                                         : CreateFailureReason(job, fs, result.sReason));
            }
            failed = failed || outcome.aFailure.has_value();
            ++progress.iSettled;
        }
        if (onBytes && made > 0)
            onBytes(made);
        files.clear();
        room = 0;
        // A file written the usual way may have left its bytes in the buffer: they count no more.
        writer.aBuffer.Raw(0);
    };

    // The files taken together are the writer's current piece: a stop or another writer's end
    // comes after them.
    for (TGenerationJob *current : jobs) {
        if (failed)
            break;
        TGenerationJob &job = *current;
        TFileOutcome &outcome = *outcomes[size_t(progress.iBegun)];
        const qint64 length = std::max<qint64>(job.iFileSizeToWrite, 0);
        // The free space, less what the files waiting take; when that leaves too little, they are
        // made first and the free space asked again.
        qint64 free = FreeSpaceForJob(job, fs, services.iPathRules, writer);
        if (!files.empty() && !(free >= 0 && free - room > length)) {
            make();
            if (failed)
                break;
            free = FreeSpaceForJob(job, fs, services.iPathRules, writer);
        }
        job.iFreeSpace = free;
        job.bCont = free >= 0 && free - room > length;
        const bool refused =
            job.bCont && IsRefusedFileName(job.sCurrentFileName, services.iPathRules);
        const bool newFolder = job.bCont && !refused && !job.sCurrentFolder.isEmpty() &&
                               job.sCurrentFolder != writer.sMadeFolder;
        if (!job.bCont || refused || newFolder) {
            // This file goes on its own: the files waiting are made first.
            make();
            if (failed)
                break;
        }
        ++progress.iBegun;
        job.aFileHash.clear();
        if (!job.bCont) {
            outcome.bDiskFull = true;
            ++progress.iSettled;
            break;
        }
        if (refused) {
            outcome.aFailure = FileFailure(job, QStringLiteral("This file name is not allowed"));
            ++progress.iSettled;
            break;
        }
        QString folderReason;
        TFolder *const into = writer.FolderFor(fs, job, &folderReason);
        if (into == nullptr) {
            outcome.aFailure = FileFailure(job, folderReason);
            ++progress.iSettled;
            break;
        }
        folder = into;
        char *data = bytes + used;
        FillWholeFile(job, data, length);
        if (services.iHash) {
            TStreamHash hash(*services.iHash);
            hash.Add(data, length);
            job.aFileHash = hash.FinishHex();
        }
        files.push_back({job.sCurrentFileName, data, length});
        used += length;
        room += length + kFileRoom;
    }
    make();
}

// A file planned for the writers, and how it went once a writer is done with it.
struct TWriterWork
{
    TGenerationJob aJob;
    TFileOutcome aOutcome;
    bool bTaken = false;
    bool bEnded = false;
};

// Several writers on the job's files, each keeping to a folder of its own where it can
// (FileToTake); the job's thread plans the files ahead and reports each one, in order, once it
// has ended.
class TWriterPool
{
public:
    TWriterPool(TJobFlags &flags, const TJobServices &services, TFileSystem &fs)
        : aFlags(flags), aServices(services), aFs(fs)
    {
    }
    TWriterPool(const TWriterPool &) = delete;
    TWriterPool &operator=(const TWriterPool &) = delete;

    ~TWriterPool() { Stop(); }

    void Start(qint32 writers)
    {
        iWriters = writers;
        aPlaces.assign(size_t(writers), {});
        for (qint32 i = 0; i < writers; ++i)
            aThreads.emplace_back([this, i] { RunWriter(i); });
    }

    // Ends every writer after its current piece and waits for them.
    void Stop()
    {
        {
            const std::lock_guard lock(aMutex);
            bQuit = true;
            bEnded.store(true);
        }
        aWorkAdded.notify_all();
        aReportable.notify_all();
        for (std::thread &thread : aThreads)
            thread.join();
        aThreads.clear();
    }

    // Files planned and not yet reported.
    qsizetype Planned()
    {
        const std::lock_guard lock(aMutex);
        return qsizetype(aWorks.size());
    }

    // Adds a planned file; returns the files planned and not yet reported.
    qsizetype Add(TGenerationJob job)
    {
        bool wake = false;
        qsizetype planned = 0;
        {
            const std::lock_guard lock(aMutex);
            aWorks.push_back({std::move(job), {}, false, false});
            ++iUntaken;
            wake = iWritersWaiting > 0;
            planned = qsizetype(aWorks.size());
        }
        if (wake)
            aWorkAdded.notify_one();
        return planned;
    }

    // The next file in order once it has ended, Waiting when bytes were written meanwhile, or
    // None when no file is left to report (none planned, or none begun when the writers were
    // ended: files never begun are passed over). Every change it waits for comes with a
    // notification: a file ended, a share of bytes written, a writer leaving.
    enum class TNext
    {
        Ended,
        Waiting,
        None
    };
    TNext Front()
    {
        std::unique_lock lock(aMutex);
        const auto none = [this] {
            if (!GoesOn()) {
                while (!aWorks.empty() && !aWorks.front().bTaken) {
                    aWorks.pop_front();
                    ++iFront;
                    --iUntaken;
                }
            }
            return aWorks.empty();
        };
        bReporterWaiting = true;
        aReportable.wait(lock, [this, &none] {
            return none() || aWorks.front().bEnded || iBytes.load() >= kWakeBytes;
        });
        bReporterWaiting = false;
        if (none())
            return TNext::None;
        return aWorks.front().bEnded ? TNext::Ended : TNext::Waiting;
    }

    // The front file, ended; only the job's thread touches it until it is popped.
    TWriterWork &Ended() { return aWorks.front(); }

    void Pop()
    {
        const std::lock_guard lock(aMutex);
        aWorks.pop_front();
        ++iFront;
    }

    // Bytes the writers put out since the last call.
    qint64 TakeBytes() { return iBytes.exchange(0); }

    bool GoesOn() const { return aFlags.bCanContinue.load() && !bEnded.load(); }

private:
    // Takes the file the writer is to make next (under the lock, with a file not yet taken).
    TWriterWork &Take(qint32 writerIndex)
    {
        const TPlannedFiles files{
            .iFirst = iFront,
            .iCount = qint64(aWorks.size()),
            .aFolderOf = [this](qint64 number) -> const QString & {
                return aWorks[size_t(number - iFront)].aJob.sCurrentFolder;
            },
            .aTakenOf = [this](qint64 number) { return aWorks[size_t(number - iFront)].bTaken; }};
        const qint64 number = FileToTake(files, aPlaces, writerIndex);
        TWriterWork &work = aWorks[size_t(number - iFront)];
        work.bTaken = true;
        --iUntaken;
        TWriterPlace &place = aPlaces[size_t(writerIndex)];
        place.iNext = number + 1;
        // Files of one folder share its name: it is copied only when the writer moves on.
        if (!place.sFolder.isSharedWith(work.aJob.sCurrentFolder))
            place.sFolder = work.aJob.sCurrentFolder;
        return work;
    }

    // Takes, after the file just taken, the files that follow it in its folder to be made with
    // it, leaving the other writers their share of the files planned (under the lock).
    void TakeFollowing(qint32 writerIndex, std::vector<TWriterWork *> &taken)
    {
        const TWriterWork &first = *taken.front();
        const qsizetype most =
            std::min(kTogetherFiles, std::max<qsizetype>(1, (iUntaken + 1) / iWriters));
        qint64 bytes = std::max<qint64>(first.aJob.iFileSizeToWrite, 0);
        TWriterPlace &place = aPlaces[size_t(writerIndex)];
        while (qsizetype(taken.size()) < most) {
            const qint64 at = place.iNext - iFront;
            if (at < 0 || at >= qint64(aWorks.size()))
                break;
            TWriterWork &work = aWorks[size_t(at)];
            // A file another writer took is its own: its job is not looked at here.
            if (work.bTaken)
                break;
            const qint64 length = std::max<qint64>(work.aJob.iFileSizeToWrite, 0);
            if (work.aJob.sCurrentFolder != first.aJob.sCurrentFolder ||
                !FitsTogether(work.aJob, aServices) || bytes + length > kTogetherBytes)
                break;
            work.bTaken = true;
            --iUntaken;
            ++place.iNext;
            bytes += length;
            taken.push_back(&work);
        }
    }

    // Makes the taken files, together where they can be, one at a time where not; returns how
    // many were begun (the rest were left when the job ended).
    qsizetype MakeTaken(std::span<TWriterWork *const> taken, bool together, TWriter &writer,
                        const TGoOn &goOn, const TByteSink &onBytes)
    {
        if (!together) {
            TWriterWork &work = *taken.front();
            const std::optional<QString> thrown = ReasonThrown([&] {
                work.aOutcome =
                    MakeCurrentFile(work.aJob, goOn, aServices, aFs, writer, nullptr, onBytes);
            });
            if (thrown)
                work.aOutcome = {.aFailure = TFileFailure{CurrentFilePath(work.aJob), *thrown}};
            return 1;
        }
        TTogether progress;
        const std::optional<QString> thrown = ReasonThrown([&] {
            std::vector<TGenerationJob *> jobs;
            std::vector<TFileOutcome *> outcomes;
            for (TWriterWork *work : taken) {
                jobs.push_back(&work->aJob);
                outcomes.push_back(&work->aOutcome);
            }
            MakeFilesTogether(jobs, outcomes, goOn, aServices, aFs, writer, onBytes, progress);
        });
        if (thrown) {
            // The files begun and not told went no further than the buffer: they failed.
            progress.iBegun = std::max(progress.iBegun, progress.iSettled + 1);
            for (qsizetype i = progress.iSettled; i < progress.iBegun; ++i)
                taken[size_t(i)]->aOutcome = {
                    .aFailure = TFileFailure{CurrentFilePath(taken[size_t(i)]->aJob), *thrown}};
        }
        return progress.iBegun;
    }

    void RunWriter(qint32 writerIndex)
    {
        TWriter writer;
        const TGoOn goOn{aFlags.bCanContinue, &bEnded};
        const TByteSink onBytes = [this](qint64 bytes) {
            const qint64 before = iBytes.fetch_add(bytes);
            if (before < kWakeBytes && before + bytes >= kWakeBytes)
                WakeReporter();
        };
        // Asked on this thread: what the file services can do may be the thread's own.
        const bool canTogether = aFs.MakesFilesTogether();
        std::vector<TWriterWork *> taken;
        for (;;) {
            bool together = false;
            {
                std::unique_lock lock(aMutex);
                ++iWritersWaiting;
                aPlaces[size_t(writerIndex)].bBusy = false;
                aWorkAdded.wait(lock, [this] { return bQuit || !GoesOn() || iUntaken > 0; });
                --iWritersWaiting;
                if (bQuit || !GoesOn()) {
                    // The job's thread may wait for the file this writer will not take.
                    lock.unlock();
                    WakeReporter();
                    return;
                }
                taken.assign(1, &Take(writerIndex));
                together = canTogether && FitsTogether(taken.front()->aJob, aServices);
                if (together)
                    TakeFollowing(writerIndex, taken);
                aPlaces[size_t(writerIndex)].bBusy = true;
            }
            const qsizetype begun = MakeTaken(taken, together, writer, goOn, onBytes);
            bool wake = false;
            {
                const std::lock_guard lock(aMutex);
                for (qsizetype i = 0; i < qsizetype(taken.size()); ++i) {
                    TWriterWork &work = *taken[size_t(i)];
                    if (i >= begun) {
                        // Never begun: passed over like the files no writer took.
                        work.bTaken = false;
                        ++iUntaken;
                        wake = true;
                        continue;
                    }
                    // A file that failed or found no room ends the other writers too.
                    if (work.aOutcome.aFailure || work.aOutcome.bDiskFull)
                        bEnded.store(true);
                    work.bEnded = true;
                }
                wake = bReporterWaiting && (wake || ReportDue());
            }
            if (wake)
                aReportable.notify_one();
        }
    }

    // Whether the job's thread has files to report that cannot wait (under the lock): the first
    // files have ended and there are a batch of them, or the writers are about to run out of
    // files, or the job ends. Fewer wake-ups for many small files.
    bool ReportDue() const
    {
        if (aWorks.empty() || !aWorks.front().bEnded)
            return false;
        if (!GoesOn() || iUntaken <= iWriters)
            return true;
        qsizetype ended = 0;
        while (ended < qsizetype(aWorks.size()) && ended < kReportBatch &&
               aWorks[size_t(ended)].bEnded)
            ++ended;
        return ended >= kReportBatch;
    }

    // Files ended in order that wake the job's thread to report them.
    static constexpr qsizetype kReportBatch = 64;

    // Wakes the job's thread if it waits: through the lock, so that it either waits already or
    // has yet to look at what changed.
    void WakeReporter()
    {
        bool wake = false;
        {
            const std::lock_guard lock(aMutex);
            wake = bReporterWaiting;
        }
        if (wake)
            aReportable.notify_one();
    }

    // Bytes written that wake the job's thread to pass them on before a file ends.
    static constexpr qint64 kWakeBytes = qint64(4) << 20;

    TJobFlags &aFlags;
    const TJobServices &aServices;
    TFileSystem &aFs;
    std::vector<std::thread> aThreads;
    qint32 iWriters = 0;
    std::mutex aMutex;
    std::condition_variable aWorkAdded;  // writers wait here for a file to take
    std::condition_variable aReportable; // the job's thread waits here
    int iWritersWaiting = 0;
    bool bReporterWaiting = false;
    std::vector<TWriterPlace> aPlaces;
    std::deque<TWriterWork> aWorks; // from the next file to report on, in order
    qint64 iFront = 0;              // the count of files passed on, the place of aWorks.front()
    qint64 iUntaken = 0;            // files in aWorks no writer has taken
    bool bQuit = false;
    std::atomic<bool> bEnded{false}; // a writer ended the job, or the pool is stopping
    std::atomic<qint64> iBytes{0};
};

// The job's files with several writers: rows are reported in file order as files end; the first
// failure's message comes after the rows of the files begun.
void RunWriters(JobWindowSteps &steps, TJobFlags &flags, const TJobServices &services,
                TGenerationJob &job, TFileSystem &fs, bool &bRowOpen)
{
    TRandomSource &random = TRandomSource::Shared();
    TGenerationJob plan = job;
    const qint64 count = job.iFileNumber;
    const qint64 step = std::max(job.iFileStep, 1);
    qint64 next = job.iFirstFile;
    // Files planned ahead for every writer, so none waits for the job's thread, which reports
    // them in batches; in a tree, a folder's files more, so that each writer has a folder.
    const qint64 folderFiles =
        job.aLayout.LeafCount() > 1
            ? qMin<qint64>(job.aLayout.FilesPerLeaf(), kFolderFilesAheadPerWriter)
            : 0;
    const qsizetype ahead = qsizetype(services.iWriters) * (kFilesAheadPerWriter + folderFiles);

    // The pool, shared with its threads, is kept off the stack.
    const auto owned = std::make_unique<TWriterPool>(flags, services, fs);
    TWriterPool &pool = *owned;
    pool.Start(services.iWriters);
    std::optional<QString> failure;
    TGenerationJob failedJob;
    bool toldNoRoom = false;
    for (;;) {
        for (qsizetype planned = pool.Planned();
             next < count && pool.GoesOn() && planned < ahead;) {
            PlanCurrentFile(plan, qint32(next), random);
            plan.aListItem = kNoRow;
            plan.iFreeSpace = -1;
            plan.bNoRoom = false;
            planned = pool.Add(plan);
            next += step;
        }
        const TWriterPool::TNext front = pool.Front();
        if (const qint64 bytes = pool.TakeBytes(); bytes > 0 && services.aOnBytesWritten)
            services.aOnBytesWritten(bytes);
        if (front == TWriterPool::TNext::None)
            break;
        if (front == TWriterPool::TNext::Waiting)
            continue;

        TWriterWork &work = pool.Ended();
        job = std::move(work.aJob);
        const TFileOutcome outcome = std::move(work.aOutcome);
        pool.Pop();
        bRowOpen = true;
        steps.AddFileRow(job);
        if (outcome.aFailure) {
            job.bNoRoom = outcome.aFailure->bNoRoom;
            job.sTmp = QStringLiteral("Failed");
            steps.SetFileRowStatus(job);
            bRowOpen = false;
            if (!failure) {
                failure = FailureMessage(*outcome.aFailure);
                failedJob = job;
            }
            continue;
        }
        if (outcome.bDiskFull) {
            // Told once: other writers may have found no room for theirs at the same time.
            if (!toldNoRoom)
                steps.ReportDiskFull(job, DiskFullMessage());
            toldNoRoom = true;
            flags.bCanContinue.store(false);
            job.sTmp = QStringLiteral("Cancelled");
        } else if (outcome.bSkipped) {
            job.sTmp = SkippedStatus();
        } else {
            job.sTmp =
                job.iFileSizeToWrite > 0 ? QStringLiteral("Cancelled") : QStringLiteral("Done");
        }
        steps.SetFileRowStatus(job);
        bRowOpen = false;
    }
    pool.Stop();
    if (failure) {
        job = failedJob;
        ReportFailure(steps, job, bRowOpen, *failure);
    }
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

    steps.ReadJobOptions(job);

    TFileSystem &fs = services.aFileSystem != nullptr ? *services.aFileSystem : SystemFileSystem();
    const bool folderRefused = IsRefusedFolderName(job.sDirectoryToWriteTo, services.iPathRules);
    // Files of their own streams can be written in any order, by several writers.
    if (services.iWriters > 1 && job.bFileStreams && !folderRefused) {
        RunWriters(steps, flags, services, job, fs, bRowOpen);
        return;
    }

    std::optional<TXoshiro256> randomBytes;
    if (job.bUseRandomBytes && !job.bFileStreams)
        randomBytes.emplace(job.iRandomBytesSeed);
    TWriter writer;
    const TGoOn goOn{flags.bCanContinue};

    // Sizes and random names draw from the shared source, as the front end's plan expects.
    TRandomSource &random = TRandomSource::Shared();
    const qint32 count = job.iFileNumber;
    for (qint64 i = job.iFirstFile; i < count; i += std::max(job.iFileStep, 1)) {
        PlanCurrentFile(job, qint32(i), random);

        job.aListItem = kNoRow;
        job.iFreeSpace = -1;
        job.bNoRoom = false;
        bRowOpen = true;
        steps.AddFileRow(job);

        // The free space is asked of the folder, so a folder that cannot be named to the
        // system ends the job before anything is asked of it.
        if (folderRefused) {
            ReportFailure(steps, job, bRowOpen,
                          FailureMessage({CurrentFilePath(job),
                                          QStringLiteral("This folder name is not allowed")}));
            return;
        }

        const TFileOutcome outcome =
            MakeCurrentFile(job, goOn, services, fs, writer, randomBytes ? &*randomBytes : nullptr,
                            services.aOnBytesWritten);
        if (outcome.aFailure) {
            job.bNoRoom = outcome.aFailure->bNoRoom;
            ReportFailure(steps, job, bRowOpen, FailureMessage(*outcome.aFailure));
            return;
        }
        if (outcome.bDiskFull) {
            steps.ReportDiskFull(job, DiskFullMessage());
            flags.bCanContinue.store(false);
        }

        AdvanceFileSize(job, random);

        if (outcome.bSkipped)
            job.sTmp = SkippedStatus();
        else
            job.sTmp =
                flags.bCanContinue.load() ? QStringLiteral("Done") : QStringLiteral("Cancelled");
        steps.SetFileRowStatus(job);
        bRowOpen = false;

        if (!flags.bCanContinue.load())
            break;
    }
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

QString DiskFullMessage()
{
    return QStringLiteral(
        "Process cancelled here. Seems that there is not enough free disk space :(");
}

QString NoDriveMessage()
{
    return QStringLiteral("Process not started. Could not determine drive letter :(");
}

QString FileFailureMessage(const QString &sPath, const QString &sReason)
{
    return QStringLiteral("Process cancelled here. Could not write %1: %2").arg(sPath, sReason);
}

QString SkippedStatus()
{
    return QStringLiteral("Skipped");
}

void RunGenerationJob(JobWindowSteps &steps, TJobFlags &flags, const TJobServices &services)
{
    TGenerationJob job;
    flags.bCanContinue.store(true);
    flags.bGeneratingFiles.store(true);

    bool bRowOpen = false;
    if (const std::optional<QString> thrown =
            ReasonThrown([&] { RunJobBody(steps, flags, services, job, bRowOpen); }))
        ReportFailure(steps, job, bRowOpen, *thrown);

    try {
        steps.ShowJobEnded(job);
    } catch (...) {
        // Nothing is left to tell: the flag below is what the front end waits for.
    }
    flags.bGeneratingFiles.store(false);
}
