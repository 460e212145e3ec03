#include "engine/generation_job.h"

#include "engine/aligned_bytes.h"
#include "engine/behind_worker.h"
#include "engine/content_source.h"
#include "engine/file_outcome.h"
#include "engine/file_plan.h"
#include "engine/file_random.h"
#include "engine/file_system.h"
#include "engine/free_space.h"
#include "engine/job_messages.h"
#include "engine/job_settings.h"
#include "engine/names.h"
#include "engine/paths.h"
#include "engine/random_source.h"
#include "engine/saturating.h"
#include "engine/size_text.h"
#include "engine/writer_pool.h"

#include <QSet>
#include <QStringList>
#include <QtNumeric>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <stdexcept>
#include <system_error>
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
        // Aligned, so that whole blocks of it go out with direct I/O as they are.
        aData = AlignedBytes(capacity);
        iCapacity = capacity;
    }

    TAlignedBytes aData;
    qint64 iCapacity = 0;
    qint64 iFilled = 0;
    int iByte = -1;
};

TJobFailure NotWritten(const TFileFailure &failure)
{
    return {
        .iKind = TJobFailureKind::NotWritten, .sPath = failure.sPath, .sReason = failure.sReason};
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

// Whether the current file's room is reserved and none of its bytes written: asked for, and its
// content is zero bytes.
bool MakesReservedFile(const TGenerationJob &job, const TJobServices &services)
{
    return services.iAllocation == TAllocation::Reserve && job.sCharToWrite.unicode() == 0 &&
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

// Makes bytes [0, length) of a file's seeded blocks (content) again, a part at a time into piece,
// and hashes them, until stop is set. A part small enough to stay in the core's nearest caches
// between being made and hashed.
constexpr qint64 kHashPart = qint64(64) << 10;
static_assert(kHashPart <= TBehindWorker::kPieceLength);

void HashBlocks(TStreamHash &hash, TContentSource content, qint64 length, char *piece,
                const std::atomic<bool> &stop)
{
    for (qint64 offset = 0; offset < length && !stop.load(std::memory_order_relaxed);) {
        const qint64 part = std::min(length - offset, kHashPart);
        content.Fill(offset, piece, part);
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

// Whether the job looks at the files it made once all are made (TMadeFiles), and so needs to know
// which file each one was.
bool KeepsMadeFiles(const TJobServices &services)
{
    return services.iSync != TSyncMode::None || services.bCheckMadeFiles;
}

// With TSyncMode::File, syncs the file before it is closed; true when nothing was asked.
bool SyncBeforeClose(TOutputFile &file, const TJobServices &services, QString *sReason)
{
    return services.iSync != TSyncMode::File || file.Sync(sReason);
}

// The job's current file could not be synced: a failed file, whatever the reason (the bytes the
// system took are on disk or lost; there is no room to find for them).
TFileFailure SyncFailure(const TGenerationJob &job, const QString &sReason)
{
    return {CurrentFilePath(job), NotSyncedReason(sReason), false};
}

// bytes more of the job's current file are on disk.
void CountBytes(TGenerationJob &job, const TByteSink &onBytes, qint64 bytes)
{
    job.iFileBytesWritten += bytes;
    if (onBytes)
        onBytes(bytes);
}

// How the current file's bytes are hashed, chosen once for the file: not at all, where they are
// written, or beside the writes on the writer's other core, which takes the pieces written
// (SHA-256, which bounds that core) or makes the seeded blocks again (a faster hash: that costs
// less than reading another core's bytes). Beside the writes only for seeded blocks longer than
// a piece; a shorter file is hashed where it is made.
class TFileHasher
{
public:
    // The hash starts before the file is made: a hash that cannot start leaves no file behind.
    TFileHasher(TWriter &writer, const TJobServices &services)
        : aWriter(writer), iKind(services.iHash)
    {
        if (iKind)
            aHash.emplace(*iKind);
    }
    TFileHasher(const TFileHasher &) = delete;
    TFileHasher &operator=(const TFileHasher &) = delete;

    // The work behind holds the hash: it is done with it before the hasher goes.
    ~TFileHasher()
    {
        bStop.store(true);
        aWriter.aPieces.End();
        aWriter.aBehind.Settle();
    }

    // Chooses the way for a file of fileLength bytes of content, and starts it.
    void Choose(const TContentSource &content, qint64 fileLength)
    {
        if (!aHash)
            return;
        iWay = TWay::Here;
        if (!content.MadeByBlocks() || fileLength <= TBehindWorker::kPieceLength)
            return;
        if (*iKind == THashKind::Sha256) {
            iWay = TWay::HandedAside;
            aWriter.aPieces.Start();
            aWriter.aBehind.Behind([this] {
                aWriter.aPieces.Take(
                    [this](const char *data, qint64 length) { aHash->Add(data, length); });
            });
            return;
        }
        iWay = TWay::RemadeAside;
        aWriter.aBehind.Behind([this, content, own = aWriter.aBehind.OwnBuffer(), fileLength] {
            HashBlocks(*aHash, content, fileLength, own, bStop);
        });
        aContent = content;
    }

    // Whether the pieces are made in the ring the work behind takes them from.
    bool HandsPieces() const { return iWay == TWay::HandedAside; }

    // length bytes at data were written.
    void Add(const char *data, qint64 length)
    {
        if (iWay == TWay::HandedAside)
            aWriter.aPieces.Hand(length);
        else if (iWay == TWay::Here)
            aHash->Add(data, length);
    }

    // The digest of the first written bytes of a file of fileLength (empty without a hash): a
    // stop that cut the file short leaves the digest of the bytes written.
    QByteArray Finish(qint64 written, qint64 fileLength)
    {
        if (!aHash)
            return {};
        if (iWay == TWay::HandedAside) {
            // The work hashes the pieces handed: those written.
            aWriter.aPieces.End();
        } else if (iWay == TWay::RemadeAside && written < fileLength) {
            bStop.store(true);
            aWriter.aBehind.Settle();
            aHash.emplace(*iKind);
            const std::atomic<bool> never{false};
            HashBlocks(*aHash, *aContent, written, aWriter.aBehind.OwnBuffer(), never);
        }
        aWriter.aBehind.Settle();
        return aHash->FinishHex();
    }

    // The digest of length zero bytes (empty without a hash).
    QByteArray FinishZeros(qint64 length)
    {
        return aHash ? ZeroBytesHash(*aHash, length, aWriter.aBuffer) : QByteArray();
    }

private:
    enum class TWay
    {
        None,
        Here,
        HandedAside,
        RemadeAside,
    };

    TWriter &aWriter;
    std::optional<THashKind> iKind;
    std::optional<TStreamHash> aHash;
    TWay iWay = TWay::None;
    std::atomic<bool> bStop{false}; // set first: work that looks at it ends early
    std::optional<TContentSource> aContent;
};

// The next piece of the file's content from offset, at most most bytes, made where it is
// written from: one byte over and over in the chunk buffer (filled again only when the byte
// changes), seeded blocks in the buffer the work behind does not hold (or the ring it takes them
// from), other bytes in the chunk buffer.
std::span<const char> NextPiece(TContentSource &content, qint64 offset, qint64 most,
                                TWriter &writer, const TFileHasher &hasher)
{
    const TContentPiece piece = content.Piece(offset, most);
    const auto length = size_t(piece.iLength);
    if (piece.iByte >= 0)
        return {writer.aBuffer.Uniform(piece.iLength, uchar(piece.iByte)), length};
    char *raw = nullptr;
    if (hasher.HandsPieces())
        raw = writer.aPieces.Next();
    else if (content.MadeByBlocks())
        raw = writer.aBehind.FreeBuffer();
    else
        raw = writer.aBuffer.Raw(piece.iLength);
    content.Fill(offset, raw, piece.iLength);
    return {raw, length};
}

// The longest piece written at once.
qint64 PieceLimit(const TContentSource &content, const TFileHasher &hasher)
{
    if (hasher.HandsPieces())
        return TPieceRing::kPieceLength;
    return content.MadeByBlocks() ? TBehindWorker::kPieceLength : kChunkLength;
}

// Writes the current file's iFileSizeToWrite bytes of content from offset, chunk by chunk (a
// letter's run, else kChunkLength), each piece handed to the hasher; asks goOn after every chunk
// (and between a chunk's pieces, when asked to): what is not written stays in iFileSizeToWrite.
// How far it got: the bytes written, and why it ended early when a write failed or a buffer
// could not be had.
struct TContentWritten
{
    qint64 iWritten = 0;
    std::optional<QString> aFailure;
};

TContentWritten WriteContent(TGenerationJob &job, const TGoOn &goOn, const TJobServices &services,
                             TOutputFile &file, TWriter &writer, TContentSource &content,
                             TFileHasher &hasher, const TByteSink &onBytes)
{
    TContentWritten out;
    qint64 &offset = out.iWritten;
    const qint64 limit = PieceLimit(content, hasher);
    qint64 chunkLength = content.RunLength() > 0 ? content.RunLength() : kChunkLength;
    do {
        if (services.bPauseBeforeChunk && services.aPause)
            services.aPause(std::chrono::milliseconds(1));
        chunkLength = std::min(chunkLength, std::max<qint64>(job.iFileSizeToWrite, 0));
        job.iFileSizeToWrite -= chunkLength;
        for (qint64 left = chunkLength; left > 0;) {
            // Between pieces of one chunk, when asked to: what is not written stays to do.
            if (services.bStopBetweenPieces && left < chunkLength && !goOn()) {
                job.iFileSizeToWrite += left;
                break;
            }
            std::span<const char> piece;
            if (const auto failed = ReasonThrown([&] {
                    piece = NextPiece(content, offset, std::min(left, limit), writer, hasher);
                })) {
                out.aFailure = *failed;
                return out;
            }
            const auto length = qint64(piece.size());
            QString reason;
            const bool written = file.Write(piece.data(), length, &reason);
            // A failed write may have put out part of the piece (a full disk): those bytes are
            // on disk and are counted too.
            const qint64 done = written ? length : file.WrittenBeforeFailure();
            if (done > 0)
                CountBytes(job, onBytes, done);
            if (!written) {
                out.aFailure = reason;
                return out;
            }
            left -= length;
            offset += length;
            hasher.Add(piece.data(), length);
        }
    } while (job.iFileSizeToWrite > 0 && goOn());
    return out;
}

// Syncs the file when asked (only when wrote holds), notes which file it is and closes it; the
// failure: the reason when wrote does not hold, else the sync's or the close's.
std::optional<TFileFailure> CloseFile(const TGenerationJob &job, const TJobServices &services,
                                      TOutputFile &file, TWriter &writer, bool wrote,
                                      QString reason)
{
    QString closeReason;
    const bool synced = wrote && SyncBeforeClose(file, services, &reason);
    if (KeepsMadeFiles(services))
        writer.aMade = file.Identity();
    const bool closed = file.Close(&closeReason);
    if (!wrote)
        return FileFailure(job, reason);
    if (!synced)
        return SyncFailure(job, reason);
    if (!closed)
        return FileFailure(job, closeReason);
    return std::nullopt;
}

// How WriteOneFile left the current file: made (in full, unless a stop cut it short: then bytes
// are still to write), left alone because something is there already (no clobber), or failed.
struct TWriteResult
{
    enum class TEnd
    {
        Made,
        Exists,
        Failed,
    };

    TWriteResult(TEnd end = TEnd::Made) : iEnd(end) {}
    TWriteResult(TFileFailure failure) : iEnd(TEnd::Failed), aFailure(std::move(failure)) {}
    TWriteResult(std::optional<TFileFailure> failure)
        : iEnd(failure ? TEnd::Failed : TEnd::Made), aFailure(std::move(failure))
    {
    }

    TEnd iEnd;
    std::optional<TFileFailure> aFailure; // failed: why
};

// The file made, opened for writing: null, with how it went, when it could not be created.
std::unique_ptr<TOutputFile> CreateCurrentFile(const TGenerationJob &job,
                                               const TJobServices &services, TFileSystem &fs,
                                               TWriter &writer, TWriteResult &result)
{
    if (IsRefusedFileName(job.sCurrentFileName, services.iPathRules)) {
        result = FileFailure(job, RefusedFileNameReason());
        return nullptr;
    }
    QString reason;
    TFolder *const folder = writer.FolderFor(fs, job, &reason);
    if (folder == nullptr) {
        result = FileFailure(job, reason);
        return nullptr;
    }
    bool exists = false;
    std::unique_ptr<TOutputFile> file =
        services.bNoClobber ? folder->CreateNewOutputFile(job.sCurrentFileName, &reason, &exists)
                            : folder->CreateOutputFile(job.sCurrentFileName, &reason);
    if (!file && exists)
        result = TWriteResult::TEnd::Exists;
    else if (!file)
        result = FileFailure(job, CreateFailureReason(job, fs, reason));
    return file;
}

// Gives the current file of zero bytes its length without writing them, as a hole or (reserve)
// with its room reserved, and closes it.
TWriteResult MakeUnwritten(TGenerationJob &job, const TJobServices &services, TOutputFile &file,
                           TWriter &writer, TFileHasher &hasher, const TByteSink &onBytes,
                           qint64 fileLength)
{
    QString reason;
    const bool set = services.iAllocation == TAllocation::Reserve
                         ? file.ReserveWithoutWriting(fileLength, &reason)
                         : file.SetLength(fileLength, &reason);
    if (auto failure = CloseFile(job, services, file, writer, set, reason))
        return std::move(*failure);
    job.iFileSizeToWrite = 0;
    if (fileLength > 0)
        CountBytes(job, onBytes, fileLength);
    job.aFileHash = hasher.FinishZeros(fileLength);
    return {};
}

// Creates the current file (and its folder below the target, unless the writer made it last),
// reserves its room or makes it sparse when asked, and writes its iFileSizeToWrite bytes of
// content (jobStream: as JobContentSource takes it), asking goOn after every chunk. What was
// written stays, whatever the end.
TWriteResult WriteOneFile(TGenerationJob &job, const TGoOn &goOn, const TJobServices &services,
                          TFileSystem &fs, TWriter &writer, TXoshiro256 *jobStream,
                          const TByteSink &onBytes)
{
    job.aFileHash.clear();
    writer.aMade.reset();
    TWriteResult result;
    // The hasher settles the work behind the writes when it goes, before the file.
    std::unique_ptr<TOutputFile> file;
    TFileHasher hasher(writer, services);
    file = CreateCurrentFile(job, services, fs, writer, result);
    if (!file)
        return result;

    // The whole file's space first, when asked: reserved, or (zero content) had as a hole.
    const qint64 fileLength = std::max<qint64>(job.iFileSizeToWrite, 0);
    QString reason;
    if (services.iAllocation == TAllocation::Preallocate && !file->Reserve(fileLength, &reason)) {
        QString ignored;
        (void)file->Close(&ignored);
        return FileFailure(job, reason);
    }
    if (MakesSparseFile(job, services) || MakesReservedFile(job, services))
        return MakeUnwritten(job, services, *file, writer, hasher, onBytes, fileLength);

    TContentSource content = JobContentSource(job, jobStream);
    hasher.Choose(content, fileLength);
    const TContentWritten written =
        WriteContent(job, goOn, services, *file, writer, content, hasher, onBytes);
    if (auto failure = CloseFile(job, services, *file, writer, !written.aFailure,
                                 written.aFailure.value_or(QString())))
        return std::move(*failure);
    job.aFileHash = hasher.Finish(written.iWritten, fileLength);
    return {};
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

// Room a file takes on the file system beyond its bytes, at most (a block for its bytes cut at a
// block's end, one for its folder growing): the free space asked before a file less this for
// every file not yet made is the least that file finds.
constexpr qint64 kFileRoom = 8192;

// Whether the current file, length bytes of it taking room, fits in the free space the job has
// found with room bytes of the writer's files not yet made, asking the file system as the job's
// rule says.
TFreeSpaceBudget::TJudgement JudgeFreeSpace(const TGenerationJob &job, TFileSystem &fs,
                                            const TJobServices &services, TWriter &writer,
                                            qint64 length, qint64 room)
{
    const auto ask = [&] { return FreeSpaceForJob(job, fs, services.iPathRules, writer); };
    const qint64 charge = SaturatingSum(std::max<qint64>(length, 0), kFileRoom);
    if (writer.pFreeSpace != nullptr)
        return writer.pFreeSpace->Judge(length, charge, room, ask);
    TFreeSpaceBudget everyFile(TFreeSpaceAsking::EveryFile);
    return everyFile.Judge(length, charge, room, ask);
}

// Marks the current row "Failed" (when a file's row is still open) and shows the message; a
// step that throws here is passed over, so the job still ends as every job ends.
void ReportFailure(JobWindowSteps &steps, TGenerationJob &job, bool &bRowOpen,
                   const TJobFailure &failure)
{
    job.aFailure = failure;
    if (bRowOpen) {
        bRowOpen = false;
        job.sTmp = FailedStatus();
        try {
            steps.SetFileRowStatus(job);
        } catch (...) {
        }
    }
    try {
        steps.ReportJobFailed(job, JobFailureMessage(failure));
    } catch (...) {
    }
}

// Puts how WriteOneFile went into outcome, with the file the writer made.
void TakeWriteResult(TFileOutcome &outcome, TWriteResult result, const TWriter &writer)
{
    outcome.bSkipped = result.iEnd == TWriteResult::TEnd::Exists;
    outcome.aFailure = std::move(result.aFailure);
    outcome.aIdentity = writer.aMade;
}

// Writes the current file when the free space takes it.
TFileOutcome MakeCurrentFile(TGenerationJob &job, const TGoOn &goOn, const TJobServices &services,
                             TFileSystem &fs, TWriter &writer, TXoshiro256 *randomBytes,
                             const TByteSink &onBytes)
{
    TFileOutcome outcome;
    job.aFileHash.clear();
    if (services.aLeaveAsItIs && services.aLeaveAsItIs(job)) {
        outcome.bSkipped = true;
        outcome.bKept = true;
        return outcome;
    }
    // A sparse file takes no room for its bytes.
    const TFreeSpaceBudget::TJudgement judged = JudgeFreeSpace(
        job, fs, services, writer, MakesSparseFile(job, services) ? 0 : job.iFileSizeToWrite, 0);
    job.iFreeSpace = judged.iFree;
    job.bCont = judged.bFits;
    if (!job.bCont) {
        outcome.bDiskFull = true;
        return outcome;
    }
    TakeWriteResult(outcome, WriteOneFile(job, goOn, services, fs, writer, randomBytes, onBytes),
                    writer);
    return outcome;
}

// Files made together by one writer: each at most kTogetherFileLength bytes, at most
// kTogetherFiles of them and kTogetherBytes in all (the pool's), so that a stop still ends the
// writer soon.
constexpr qint64 kTogetherFileLength = qint64(64) << 10;

// Whether the current file can be made whole from a buffer with others: it is short (one piece,
// so a stop between pieces never cuts it), written plainly, and its bytes are its own.
bool FitsTogether(const TGenerationJob &job, const TJobServices &services)
{
    return services.iAllocation == TAllocation::Write && !services.bPauseBeforeChunk &&
           job.iFileSizeToWrite <= kTogetherFileLength && JobContentSeekable(job);
}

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
                outcome.aIdentity = result.aIdentity;
                job.iFileSizeToWrite -= length;
                job.iFileBytesWritten += length;
                made += length;
            } else if (result.iState == TNewFileResult::TState::Exists) {
                job.aFileHash.clear();
                if (services.bNoClobber) {
                    outcome.bSkipped = true;
                } else if (services.aLeaveAsItIs && services.aLeaveAsItIs(job)) {
                    outcome.bSkipped = true;
                    outcome.bKept = true;
                } else {
                    // Something to replace: the usual way looks at what it is first.
                    TakeWriteResult(outcome,
                                    WriteOneFile(job, goOn, services, fs, writer, nullptr, onBytes),
                                    writer);
                }
            } else {
                job.aFileHash.clear();
                job.iFileBytesWritten += result.iWritten;
                made += result.iWritten;
                outcome.aFailure = BatchFileFailure(job, fs, result);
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
        TFreeSpaceBudget::TJudgement judged =
            JudgeFreeSpace(job, fs, services, writer, length, room);
        if (!files.empty() && !judged.bFits) {
            make();
            if (failed)
                break;
            judged = JudgeFreeSpace(job, fs, services, writer, length, room);
        }
        job.iFreeSpace = judged.iFree;
        job.bCont = judged.bFits;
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
            outcome.aFailure = FileFailure(job, RefusedFileNameReason());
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
        files.push_back({job.sCurrentFileName, data, length, KeepsMadeFiles(services),
                         services.iSync == TSyncMode::File});
        used += length;
        room += length + kFileRoom;
    }
    make();
}

// How the job's writers make the files they take: each with a TWriter of its own, together
// where the file services make many small files at once.
class TJobFileMaker final : public TFileMaker
{
public:
    // Made on the writer's thread: what the file services can do may be the thread's own.
    TJobFileMaker(const TJobServices &services, TFileSystem &fs, TFreeSpaceBudget &freeSpace)
        : aServices(services), aFs(fs), bCanTogether(fs.MakesFilesTogether())
    {
        aWriter.pFreeSpace = &freeSpace;
    }

    bool TakesTogether(const TGenerationJob &job) const override
    {
        return bCanTogether && FitsTogether(job, aServices);
    }

    // Makes the taken files, together where they can be, one at a time where not; returns how
    // many were begun (the rest were left when the job ended).
    qsizetype Make(std::span<TPoolFile *const> taken, const TGoOn &goOn,
                   const TByteSink &onBytes) override
    {
        if (!TakesTogether(taken.front()->aJob)) {
            TPoolFile &work = *taken.front();
            const std::optional<QString> thrown = ReasonThrown([&] {
                work.aOutcome =
                    MakeCurrentFile(work.aJob, goOn, aServices, aFs, aWriter, nullptr, onBytes);
            });
            if (thrown)
                work.aOutcome = {.aFailure = TFileFailure{CurrentFilePath(work.aJob), *thrown}};
            return 1;
        }
        TTogether progress;
        const std::optional<QString> thrown = ReasonThrown([&] {
            std::vector<TGenerationJob *> jobs;
            std::vector<TFileOutcome *> outcomes;
            for (TPoolFile *work : taken) {
                jobs.push_back(&work->aJob);
                outcomes.push_back(&work->aOutcome);
            }
            MakeFilesTogether(jobs, outcomes, goOn, aServices, aFs, aWriter, onBytes, progress);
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

private:
    const TJobServices &aServices;
    TFileSystem &aFs;
    const bool bCanTogether;
    TWriter aWriter;
};

// The files a job made and told done, kept for the look at them once all are made when the job
// syncs them at the end or checks them (TJobServices::iSync, bCheckMadeFiles).
class TMadeFiles
{
public:
    explicit TMadeFiles(const TJobServices &services) : bKeep(KeepsMadeFiles(services)) {}

    // The job's current file, made as outcome tells; a file left alone is not the job's, unless
    // it was kept as the job's whole file (synced and looked at as the files made are, though
    // which file it is was never told).
    void Add(const TGenerationJob &job, const TFileOutcome &outcome)
    {
        const bool made = !outcome.bSkipped && !outcome.aFailure && !outcome.bDiskFull;
        if (bKeep && (made || outcome.bKept))
            aFiles.push_back({job.sCurrentFolder, job.sCurrentFileName, job.aListItem,
                              job.iFileLength, outcome.aIdentity});
    }

    // A file made: its folder below the target and name, its row, its size and which file it
    // was.
    struct TFile
    {
        QString sFolder;
        QString sName;
        TListRowId aRow = kNoRow;
        qint64 iLength = 0;
        std::optional<TFileIdentity> aIdentity;

        QString Path() const { return sFolder + sName; }
    };
    const std::vector<TFile> &Files() const { return aFiles; }

private:
    bool bKeep;
    std::vector<TFile> aFiles;
};

// The folders below the target that hold sPath (a path below it), innermost first: "a/b/c"
// gives "a/b/" and "a/".
QStringList FoldersOf(const QString &sPath)
{
    QStringList folders;
    for (qsizetype slash = sPath.lastIndexOf(QLatin1Char('/')); slash > 0;
         slash = sPath.lastIndexOf(QLatin1Char('/'), slash - 1))
        folders << sPath.left(slash + 1);
    return folders;
}

// The folders that hold sFolder (ending in the path delimiter), innermost first, up to the first
// that is there (included); none when sFolder is there.
QStringList FoldersAbove(TFileSystem &fs, const QString &sFolder)
{
    QStringList above;
    QString current = sFolder;
    while (!fs.FolderExists(current)) {
        const qsizetype slash = current.lastIndexOf(QLatin1Char('/'), current.size() - 2);
        if (slash < 0)
            break;
        current = current.left(slash + 1);
        above << current;
    }
    return above;
}

// A file told done that is lost after all: its row is told again, "Failed", with the message.
void ReportLostFile(JobWindowSteps &steps, TGenerationJob &job, const TMadeFiles::TFile &file,
                    const QString &sReason)
{
    job.sCurrentFolder = file.sFolder;
    job.sCurrentFileName = file.sName;
    job.aListItem = file.aRow;
    job.iFileLength = file.iLength;
    job.iFileBytesWritten = file.iLength;
    job.iFileSizeToWrite = 0;
    job.aFileHash.clear();
    job.bNoRoom = false;
    bool rowOpen = file.aRow != kNoRow;
    ReportFailure(steps, job, rowOpen,
                  NotWritten({job.sDirectoryToWriteTo + file.Path(), sReason}));
}

// Each file made must still be at its name in target (held anew), synced there when sync is
// set; each one that is not is reported lost. The folders below target that hold them, each
// once, go into folders. False when any was lost.
bool CheckMadeFiles(JobWindowSteps &steps, TGenerationJob &job, TFolder &target,
                    const TMadeFiles &made, bool sync, QStringList &folders)
{
    bool kept = true;
    QSet<QString> seen;
    for (const TMadeFiles::TFile &file : made.Files()) {
        QString reason;
        const TMadeFileState state =
            target.CheckMadeFile(file.Path(), file.aIdentity, sync, &reason);
        if (state == TMadeFileState::Failed || state == TMadeFileState::Elsewhere) {
            if (state == TMadeFileState::Failed && sync)
                reason = NotSyncedReason(reason);
            ReportLostFile(steps, job, file, reason);
            kept = false;
        }
        for (const QString &below : FoldersOf(file.Path())) {
            if (!seen.contains(below)) {
                seen.insert(below);
                folders << below;
            }
        }
    }
    return kept;
}

// Once every file is made: the target folder held from the start (held, may be nullptr) must
// not have been removed; each file made must still be at its name, synced there with
// TSyncMode::End; with syncing, then the folders below the target that hold them, the target
// folder and madeAbove (the folders above it that hold a folder the job made) are synced. A file
// that fails is reported lost; a folder that fails has its message told. False when any failed.
bool SettleMadeFiles(JobWindowSteps &steps, const TJobServices &services, TGenerationJob &job,
                     TFileSystem &fs, TFolder *held, const TMadeFiles &made,
                     const QStringList &madeAbove)
{
    bool settled = true;
    const auto fail = [&](const TJobFailure &failure) {
        job.bNoRoom = false;
        bool rowOpen = false;
        ReportFailure(steps, job, rowOpen, failure);
        settled = false;
    };
    const QString &target = job.sDirectoryToWriteTo;
    if ((held != nullptr && held->Removed()) ||
        (!made.Files().empty() && !fs.FolderExists(target))) {
        fail({.iKind = TJobFailureKind::FolderRemoved, .sPath = target, .sReason = {}});
        return false;
    }
    if (made.Files().empty() && services.iSync == TSyncMode::None)
        return true;
    // Opened anew: a file is looked for where its path names it now.
    const std::unique_ptr<TFolder> folder = fs.OpenFolder(target);
    const bool sync = services.iSync == TSyncMode::End;
    // All at once first: each file's sync then mostly finds its bytes written and tells how that
    // went. What fails here is told by the syncs of the files and folders it failed for.
    if (sync) {
        QString ignored;
        (void)folder->SyncFileSystem(&ignored);
    }
    QStringList folders;
    settled = CheckMadeFiles(steps, job, *folder, made, sync, folders);
    if (services.iSync == TSyncMode::None)
        return settled;
    folders << QString();
    for (const QString &below : folders) {
        QString reason;
        if (!folder->SyncFolder(below, &reason))
            fail(NotWritten({target + below, NotSyncedReason(reason)}));
    }
    for (const QString &above : madeAbove) {
        QString reason;
        if (!fs.OpenFolder(above)->SyncFolder(QString(), &reason))
            fail(NotWritten({above, NotSyncedReason(reason)}));
    }
    return settled;
}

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

// What the job's thread keeps while it tells the files the writers ended: the first failure's
// message and its file, whether no room was told, and the files made.
struct TWritersTold
{
    explicit TWritersTold(const TJobServices &services) : aMade(services) {}

    std::optional<TJobFailure> aFailure;
    TGenerationJob aFailedJob;
    bool bToldNoRoom = false;
    TMadeFiles aMade;
};

// Tells the row of a file a writer ended, as outcome says. A failure's message waits for the
// rows of the files begun; no room stops the job.
void TellEndedFile(JobWindowSteps &steps, TJobFlags &flags, TGenerationJob &job,
                   const TFileOutcome &outcome, TWritersTold &told, bool &bRowOpen)
{
    bRowOpen = true;
    steps.AddFileRow(job);
    if (outcome.aFailure) {
        job.bNoRoom = outcome.aFailure->bNoRoom;
        job.sTmp = FailedStatus();
        steps.SetFileRowStatus(job);
        bRowOpen = false;
        if (!told.aFailure) {
            told.aFailure = NotWritten(*outcome.aFailure);
            told.aFailedJob = job;
        }
        return;
    }
    if (outcome.bDiskFull) {
        // Told once: other writers may have found no room for theirs at the same time.
        if (!told.bToldNoRoom)
            steps.ReportDiskFull(job, DiskFullMessage());
        told.bToldNoRoom = true;
        flags.bCanContinue.store(false);
        job.sTmp = CancelledStatus();
    } else if (outcome.bSkipped) {
        job.sTmp = SkippedStatus();
        told.aMade.Add(job, outcome);
    } else {
        job.sTmp = job.iFileSizeToWrite > 0 ? CancelledStatus() : DoneStatus();
        if (job.iFileSizeToWrite <= 0)
            told.aMade.Add(job, outcome);
    }
    steps.SetFileRowStatus(job);
    bRowOpen = false;
}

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
    TWritersTold told(services);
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
        TellEndedFile(steps, flags, job, outcome, told, bRowOpen);
    }
    pool.Stop();
    if (told.aFailure) {
        job = told.aFailedJob;
        ReportFailure(steps, job, bRowOpen, *told.aFailure);
    } else if (flags.bCanContinue.load()) {
        SettleMadeFiles(steps, services, job, fs, held, told.aMade, madeAbove);
    }
}

// The job's files with one writer, in file order. A folder that cannot be named to the system
// (folderRefused) fails the first file.
void RunOneWriter(JobWindowSteps &steps, TJobFlags &flags, const TJobServices &services,
                  TGenerationJob &job, TFileSystem &fs, bool &bRowOpen, bool folderRefused,
                  TFolder *held, const QStringList &madeAbove)
{
    TMadeFiles made(services);

    std::optional<TXoshiro256> randomBytes;
    if (job.bUseRandomBytes && !job.bFileStreams)
        randomBytes.emplace(job.iRandomBytesSeed);
    TFreeSpaceBudget freeSpace(services.iFreeSpaceAsking);
    TWriter writer;
    writer.pFreeSpace = &freeSpace;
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
                          NotWritten({CurrentFilePath(job), RefusedFolderNameReason()}));
            return;
        }

        const TFileOutcome outcome =
            MakeCurrentFile(job, goOn, services, fs, writer, randomBytes ? &*randomBytes : nullptr,
                            services.aOnBytesWritten);
        if (outcome.aFailure) {
            job.bNoRoom = outcome.aFailure->bNoRoom;
            ReportFailure(steps, job, bRowOpen, NotWritten(*outcome.aFailure));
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
            job.sTmp = flags.bCanContinue.load() ? DoneStatus() : CancelledStatus();
        if (job.sTmp == DoneStatus() || outcome.bKept)
            made.Add(job, outcome);
        steps.SetFileRowStatus(job);
        bRowOpen = false;

        if (!flags.bCanContinue.load())
            return;
    }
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
    // Files of their own streams can be written in any order, by several writers.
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
