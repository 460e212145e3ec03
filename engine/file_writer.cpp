#include "engine/file_writer.h"

#include "engine/content_source.h"
#include "engine/file_hasher.h"
#include "engine/file_random.h"
#include "engine/job_failure.h"
#include "engine/made_files.h"
#include "engine/paths.h"
#include "engine/saturating.h"

#include <algorithm>
#include <chrono>
#include <span>
#include <utility>

namespace {

// With TSyncMode::File, syncs the file before it is closed; true when nothing was asked.
bool SyncBeforeClose(TOutputFile &file, const TJobServices &services, QString *sReason)
{
    return services.iSync != TSyncMode::File || file.Sync(sReason);
}

// bytes more of the job's current file are on disk.
void CountBytes(TGenerationJob &job, const TByteSink &onBytes, qint64 bytes)
{
    job.iFileBytesWritten += bytes;
    if (onBytes)
        onBytes(bytes);
}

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

// Whether the current file's room is reserved and none of its bytes written: asked for, and its
// content is zero bytes.
bool MakesReservedFile(const TGenerationJob &job, const TJobServices &services)
{
    return services.iAllocation == TAllocation::Reserve && job.sCharToWrite.unicode() == 0 &&
           !job.bUseRandomData && !job.bUseRandomBytes;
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

// Puts how WriteOneFile went into outcome, with the file the writer made.
void TakeWriteResult(TFileOutcome &outcome, TWriteResult result, const TWriter &writer)
{
    outcome.bSkipped = result.iEnd == TWriteResult::TEnd::Exists;
    outcome.aFailure = std::move(result.aFailure);
    outcome.aIdentity = writer.aMade;
}

} // namespace

bool MakesSparseFile(const TGenerationJob &job, const TJobServices &services)
{
    return services.iAllocation == TAllocation::Sparse && job.sCharToWrite.unicode() == 0 &&
           !job.bUseRandomData && !job.bUseRandomBytes;
}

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

TFileOutcome WriteCurrentFile(TGenerationJob &job, const TGoOn &goOn, const TJobServices &services,
                              TFileSystem &fs, TWriter &writer, TXoshiro256 *jobStream,
                              const TByteSink &onBytes)
{
    TFileOutcome outcome;
    TakeWriteResult(outcome, WriteOneFile(job, goOn, services, fs, writer, jobStream, onBytes),
                    writer);
    return outcome;
}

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
