/*
 * Wraps each file the engine creates in a TFakeFile that holds a reference back to the file system
 * object. Control goes from CreateOutputFile to Write and Close on that wrapper, which log the
 * call in the shared public members, apply the requested failure and hand the rest to the inner
 * file or to the byte map. The write budget and the byte count belong to the file system, so files
 * opened side by side use up one allowance. Nothing here takes a lock, so calls have to arrive one
 * at a time.
 */
#pragma once

// A file system for tests: it passes everything to a real one (or keeps files in memory), records
// what the engine asks of it, and fails on request.

#include "engine/file_system.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <map>
#include <memory>
#include <optional>
#include <vector>

// One entry per Write call, including calls that fail; iLength is the length asked for, not the
// length taken.
struct TWriteRecord
{
    QString sPath;
    qint64 iLength = 0;
    uchar iFirstByte = 0;
    // Also stays true for an empty write and when the check is off, so true alone proves nothing
    // about the bytes.
    bool bUniform = true; // every byte equals the first (checked when bCheckUniform is set)
};

// Does not own the inner file system, and the files it hands out refer back to it, so it has to
// outlive them and the inner one has to outlive it.
class TFakeFileSystem : public TFileSystem
{
public:
    // inner nullptr: files live in aMemoryFiles (or only get counted, see bKeepMemory).
    explicit TFakeFileSystem(TFileSystem *inner = &SystemFileSystem()) : aInner(inner) {}

    // Fault injection and canned answers.
    std::optional<qint64> iFreeSpace;  // answer to both free-space queries instead of the inner
    std::map<int, qint64> aDriveSpace; // in-memory drive answers; other drives -1
    QString sFailCreateReason;         // non-empty: every creation fails with it
    // Measured against iBytesWritten, which grows over the object's whole life and is not reset by
    // creating a file again.
    qint64 iWriteBudget = -1;          // bytes all files together may take; -1 no limit
    QString sFailWriteReason = QStringLiteral("No space left on device");
    QString sFailCloseReason;            // non-empty: every close fails with it
    std::optional<bool> bFolderWritable; // answer to FolderWritable instead of the inner
    bool bCheckUniform = true;
    // When off, a file without an inner one still gets its empty map entry and its bytes are
    // counted, but the content is dropped.
    bool bKeepMemory = true;

    // What the engine asked.
    std::vector<TWriteRecord> aWrites;
    QStringList aCreated;
    QStringList aFreeSpaceFolders;
    std::vector<int> aDrivesAsked;
    QStringList aMadePaths;
    QStringList aWritableAsked;
    std::map<QString, QByteArray> aMemoryFiles;
    qint64 iBytesWritten = 0;
    int iCloses = 0;

    std::unique_ptr<TOutputFile> CreateOutputFile(const QString &sPath, QString *sReason) override
    {
        // Logged before any failure, so aCreated also holds the paths whose creation failed.
        aCreated << sPath;
        if (!sFailCreateReason.isEmpty()) {
            *sReason = sFailCreateReason;
            return nullptr;
        }
        std::unique_ptr<TOutputFile> inner;
        if (aInner != nullptr) {
            inner = aInner->CreateOutputFile(sPath, sReason);
            if (!inner)
                return nullptr;
        } else {
            // Creating the same path again empties the earlier content, like truncating a file on
            // disk.
            aMemoryFiles[sPath].clear();
        }
        return std::make_unique<TFakeFile>(*this, sPath, std::move(inner));
    }

    qint64 FreeSpaceOfFolder(const QString &sFolder) override
    {
        aFreeSpaceFolders << sFolder;
        if (iFreeSpace)
            return *iFreeSpace;
        return aInner != nullptr ? aInner->FreeSpaceOfFolder(sFolder) : -1;
    }

    qint64 FreeSpaceOfDrive(int driveNumber) override
    {
        aDrivesAsked.push_back(driveNumber);
        if (iFreeSpace)
            return *iFreeSpace;
        // Reached only without iFreeSpace; a listed drive wins over the inner file system too.
        const auto found = aDriveSpace.find(driveNumber);
        if (found != aDriveSpace.end())
            return found->second;
        return aInner != nullptr ? aInner->FreeSpaceOfDrive(driveNumber) : -1;
    }

    QString MountPoint(const QString &sPath) override
    {
        return aInner != nullptr ? aInner->MountPoint(sPath) : QString();
    }

    bool MakePath(const QString &sFolder) override
    {
        QString reason;
        // Goes through the other overload so that a folder is logged once, whichever of the two is
        // called.
        return MakePathWithReason(sFolder, &reason);
    }

    bool MakePathWithReason(const QString &sFolder, QString *sReason) override
    {
        aMadePaths << sFolder;
        return aInner != nullptr ? aInner->MakePathWithReason(sFolder, sReason) : true;
    }

    bool FolderExists(const QString &sPath) override
    {
        return aInner != nullptr ? aInner->FolderExists(sPath) : true;
    }

    bool FolderWritable(const QString &sFolder) override
    {
        aWritableAsked << sFolder;
        if (bFolderWritable)
            return *bFolderWritable;
        return aInner != nullptr ? aInner->FolderWritable(sFolder) : true;
    }

private:
    class TFakeFile : public TOutputFile
    {
    public:
        TFakeFile(TFakeFileSystem &owner, QString sPath, std::unique_ptr<TOutputFile> inner)
            : aOwner(owner), sFilePath(std::move(sPath)), aInnerFile(std::move(inner))
        {
        }

        bool Write(const char *data, qint64 length, QString *sReason) override
        {
            // Cleared first, so a count from an earlier failed write cannot be read as this one's.
            iWrittenBeforeFailure = 0;
            TWriteRecord record;
            record.sPath = sFilePath;
            record.iLength = length;
            if (length > 0) {
                record.iFirstByte = uchar(data[0]);
                if (aOwner.bCheckUniform)
                    for (qint64 i = 1; i < length && record.bUniform; ++i)
                        record.bUniform = data[i] == data[0];
            }
            aOwner.aWrites.push_back(record);

            qint64 allowed = length;
            // With a budget of 10 and 8 bytes written, a write of 5 would reach 13: 2 bytes pass,
            // the count becomes 10, and the call fails reporting 2. A further write passes nothing
            // and reports 0. A write that lands exactly on the budget succeeds.
            const bool overBudget =
                aOwner.iWriteBudget >= 0 && aOwner.iBytesWritten + length > aOwner.iWriteBudget;
            if (overBudget)
                allowed = aOwner.iWriteBudget - aOwner.iBytesWritten;
            // If the inner file fails, the call ends before the count below, so iBytesWritten
            // gains nothing from it.
            if (allowed > 0 && !Pass(data, allowed, sReason))
                return false;
            aOwner.iBytesWritten += allowed;
            if (overBudget) {
                iWrittenBeforeFailure = allowed;
                *sReason = aOwner.sFailWriteReason;
                return false;
            }
            return true;
        }

        bool Close(QString *sReason) override
        {
            ++aOwner.iCloses;
            QString innerReason;
            // The inner file is closed even when a failure is requested, and the requested reason
            // then replaces the inner one.
            const bool closed = !aInnerFile || aInnerFile->Close(&innerReason);
            if (!aOwner.sFailCloseReason.isEmpty()) {
                *sReason = aOwner.sFailCloseReason;
                return false;
            }
            if (!closed)
                *sReason = innerReason;
            return closed;
        }

        qint64 WrittenBeforeFailure() const override { return iWrittenBeforeFailure; }

    private:
        bool Pass(const char *data, qint64 length, QString *sReason)
        {
            if (aInnerFile) {
                if (aInnerFile->Write(data, length, sReason))
                    return true;
                iWrittenBeforeFailure = aInnerFile->WrittenBeforeFailure();
                return false;
            }
            if (aOwner.bKeepMemory)
                aOwner.aMemoryFiles[sFilePath].append(data, length);
            return true;
        }

        TFakeFileSystem &aOwner;
        QString sFilePath;
        std::unique_ptr<TOutputFile> aInnerFile;
        qint64 iWrittenBeforeFailure = 0;
    };

    TFileSystem *aInner;
};
