#include "engine/generation_job.h"

#include "engine/ahead_filler.h"
#include "engine/file_plan.h"
#include "engine/file_random.h"
#include "engine/file_system.h"
#include "engine/job_settings.h"
#include "engine/names.h"
#include "engine/paths.h"
#include "engine/random_source.h"
#include "engine/size_text.h"

#include <QtNumeric>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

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

QString MemoryReason()
{
    return QString::fromStdString(std::generic_category().message(ENOMEM));
}

// Whether the current file is made as a sparse file: asked for, and its content is zero bytes.
bool MakesSparseFile(const TGenerationJob &job, const TJobServices &services)
{
    return services.iAllocation == TAllocation::Sparse && job.sCharToWrite.unicode() == 0 &&
           !job.bUseRandomData && !job.bUseRandomBytes;
}

// The digest of length zero bytes, hashed from the chunk buffer.
QByteArray ZeroBytesHash(THashKind kind, qint64 length, TChunkBuffer &buffer)
{
    TStreamHash hash(kind);
    for (qint64 left = length; left > 0;) {
        const qint64 piece = std::min<qint64>(left, kChunkLength);
        hash.Add(buffer.Uniform(piece, 0), piece);
        left -= piece;
    }
    return hash.FinishHex();
}

// Creates the current file (and its folder below the target, unless sMadeFolder says it was made)
// and writes iFileSizeToWrite bytes in chunks, looking at the stop flag after every chunk. Returns
// the failure when the file could not be created, written in full or closed; what was written
// stays.
std::optional<TFileFailure> WriteOneFile(TGenerationJob &job, TJobFlags &flags,
                                         const TJobServices &services, TFileSystem &fs,
                                         TChunkBuffer &buffer, TAheadFiller &ahead,
                                         TXoshiro256 *randomBytes, bool &bSkipped,
                                         QString &sMadeFolder)
{
    bSkipped = false;
    job.aFileHash.clear();
    const QString path = job.sDirectoryToWriteTo + job.sCurrentFolder + job.sCurrentFileName;
    if (IsRefusedFileName(job.sCurrentFileName, services.iPathRules))
        return TFileFailure{path, QStringLiteral("This file name is not allowed")};

    // A file below the target goes into its folder, made once for the files it holds.
    if (!job.sCurrentFolder.isEmpty() && job.sCurrentFolder != sMadeFolder) {
        QString folderReason;
        if (!fs.MakePath(job.sDirectoryToWriteTo + job.sCurrentFolder, &folderReason))
            return TFileFailure{path, folderReason, IsNoRoomReason(folderReason)};
        sMadeFolder = job.sCurrentFolder;
    }

    QString reason;
    bool exists = false;
    std::unique_ptr<TOutputFile> file = services.bNoClobber
                                            ? fs.CreateNewOutputFile(path, &reason, &exists)
                                            : fs.CreateOutputFile(path, &reason);
    if (!file && exists) {
        bSkipped = true;
        return std::nullopt;
    }
    if (!file) {
        // In a folder that could not be made, the folder's reason ("Read-only file system")
        // tells more than the file's ("No such file or directory").
        if (!job.sFolderFailure.isEmpty() && !fs.FolderExists(job.sDirectoryToWriteTo))
            reason = job.sFolderFailure;
        return TFileFailure{path, reason, IsNoRoomReason(reason)};
    }

    // The whole file's space first, when asked: reserved, or (zero content) had as a hole.
    const qint64 fileLength = std::max<qint64>(job.iFileSizeToWrite, 0);
    if (services.iAllocation == TAllocation::Preallocate && !file->Reserve(fileLength, &reason)) {
        QString ignored;
        (void)file->Close(&ignored);
        return TFileFailure{path, reason, IsNoRoomReason(reason)};
    }
    if (MakesSparseFile(job, services)) {
        QString closeReason;
        const bool set = file->SetLength(fileLength, &reason);
        const bool closed = file->Close(&closeReason);
        if (!set)
            return TFileFailure{path, reason, IsNoRoomReason(reason)};
        if (!closed)
            return TFileFailure{path, closeReason, IsNoRoomReason(closeReason)};
        job.iFileSizeToWrite = 0;
        if (fileLength > 0 && services.aOnBytesWritten)
            services.aOnBytesWritten(fileLength);
        if (services.iHash)
            job.aFileHash = ZeroBytesHash(*services.iHash, fileLength, buffer);
        return std::nullopt;
    }

    // Content from the file's own streams: its letters, or its blocks of random bytes.
    const bool fileBytes = job.bFileStreams && job.bUseRandomBytes;
    const TAheadFiller::TFill fillBlocks =
        [shape = job.aContentShape, index = quint64(job.iCurrentFileIndex)](qint64 at, char *data,
                                                                            qint64 length) {
            FillBlockContent(shape, index, at, data, length);
        };
    std::optional<TXoshiro256> fileLetters;
    if (job.bFileStreams && job.bUseRandomData)
        fileLetters.emplace(FileStreamSeed(job.aContentShape.iSeed, quint64(job.iCurrentFileIndex),
                                           TFileStream::Content));
    std::optional<TStreamHash> hash;
    if (services.iHash)
        hash.emplace(*services.iHash);
    qint64 offset = 0;

    qint32 chunk = kChunkLength;
    if (randomBytes == nullptr && job.bUseRandomData)
        chunk = static_cast<qint32>(
            static_cast<quint32>(static_cast<quint64>(job.iFileSizeToWrite / 4)));
    if (chunk <= 0)
        chunk = kChunkLength;
    qint64 chunkLength = chunk;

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
            if (services.bStopBetweenPieces && left < chunkLength && !flags.bCanContinue.load()) {
                job.iFileSizeToWrite += left;
                break;
            }
            const qint64 piece =
                std::min<qint64>(left, fileBytes ? TAheadFiller::kAheadPieceLength : kChunkLength);
            const char *data = nullptr;
            try {
                if (fileBytes) {
                    // The next piece is drawn on another core while this one is written.
                    data = ahead.Take(fillBlocks, offset, piece,
                                      std::min(left - piece + job.iFileSizeToWrite,
                                               TAheadFiller::kAheadPieceLength));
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
                if (hash)
                    hash->Add(data, piece);
            }
            if (done > 0 && services.aOnBytesWritten)
                services.aOnBytesWritten(done);
        }
    } while (written && job.iFileSizeToWrite > 0 && flags.bCanContinue.load());

    QString closeReason;
    const bool closed = file->Close(&closeReason);
    if (!written)
        return TFileFailure{path, reason, IsNoRoomReason(reason)};
    if (!closed)
        return TFileFailure{path, closeReason, IsNoRoomReason(closeReason)};
    if (hash)
        job.aFileHash = hash->FinishHex();
    return std::nullopt;
}

qint64 FreeSpaceForJob(const TGenerationJob &job, TFileSystem &fs, TPathRules rules)
{
    if (rules == TPathRules::Windows) {
        if (job.sDriveLetter.isEmpty())
            return -1;
        return fs.FreeSpaceOfDrive(WindowsDriveNumber(job.sDriveLetter.at(0)));
    }
    return fs.FreeSpaceOfFolder(job.sDirectoryToWriteTo);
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
    TChunkBuffer buffer;
    std::optional<TXoshiro256> randomBytes;
    if (job.bUseRandomBytes && !job.bFileStreams)
        randomBytes.emplace(job.iRandomBytesSeed);
    QString madeFolder;
    TAheadFiller ahead;

    // Sizes and random names draw from the shared source, as the front end's plan expects.
    TRandomSource &random = TRandomSource::Shared();
    const bool folderRefused = IsRefusedFolderName(job.sDirectoryToWriteTo, services.iPathRules);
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
            ReportFailure(
                steps, job, bRowOpen,
                FailureMessage({job.sDirectoryToWriteTo + job.sCurrentFolder + job.sCurrentFileName,
                                QStringLiteral("This folder name is not allowed")}));
            return;
        }

        // A failed query (-1) never passes, whatever the size.
        const qint64 free = FreeSpaceForJob(job, fs, services.iPathRules);
        job.iFreeSpace = free;
        // A sparse file takes no room for its bytes.
        job.bCont = free >= 0 && free > (MakesSparseFile(job, services) ? 0 : job.iFileSizeToWrite);
        bool skipped = false;
        if (job.bCont) {
            const std::optional<TFileFailure> failure =
                WriteOneFile(job, flags, services, fs, buffer, ahead,
                             randomBytes ? &*randomBytes : nullptr, skipped, madeFolder);
            if (failure) {
                job.bNoRoom = failure->bNoRoom;
                ReportFailure(steps, job, bRowOpen, FailureMessage(*failure));
                return;
            }
        } else {
            steps.ReportDiskFull(job, DiskFullMessage());
            flags.bCanContinue.store(false);
        }

        AdvanceFileSize(job, random);

        if (skipped)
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

QString ErrorText(const char *what)
{
    const QString text = QString::fromUtf8(what != nullptr ? what : "");
    return text.isEmpty() ? QStringLiteral("Unknown error") : text;
}

} // namespace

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
    try {
        RunJobBody(steps, flags, services, job, bRowOpen);
    } catch (const std::bad_alloc &) {
        ReportFailure(steps, job, bRowOpen, MemoryReason());
    } catch (const std::exception &error) {
        ReportFailure(steps, job, bRowOpen, ErrorText(error.what()));
    } catch (...) {
        ReportFailure(steps, job, bRowOpen, ErrorText(nullptr));
    }

    try {
        steps.ShowJobEnded(job);
    } catch (...) {
        // Nothing is left to tell: the flag below is what the front end waits for.
    }
    flags.bGeneratingFiles.store(false);
}
