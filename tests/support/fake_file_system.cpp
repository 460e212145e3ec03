/*
 * Plays a file system for tests: it logs what is asked of it, fails where it is told to, and
 * passes the rest to a wrapped file system or, without one, keeps files in memory. Both ways of
 * creating an output file meet in Create, which numbers the file and returns a TFakeFile; its
 * writes are logged, checked against the chosen failures and charged to one byte budget shared by
 * all files. Free-space questions end in Answer, which can derive the reply from that same budget.
 * One mutex guards the logs, the memory files and the byte count, and it is never held during a
 * call to the wrapped file system or to a test's callback.
 */
#include "tests/support/fake_file_system.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// A copy of a file kept in memory, read from its start.
class TMemoryInputFile final : public TInputFile
{
public:
    explicit TMemoryInputFile(QByteArray bytes) : aBytes(std::move(bytes)) {}

    qint64 Read(char *data, qint64 length, QString *) override
    {
        // Near the end the read is short, and at the end it is 0: ten bytes read four at a time
        // give 4, 4, 2, then 0.
        const qint64 got = std::min(length, aBytes.size() - iOffset);
        std::memcpy(data, aBytes.constData() + iOffset, size_t(got));
        iOffset += got;
        return got;
    }

    bool Close(QString *) override { return true; }

private:
    QByteArray aBytes;
    qint64 iOffset = 0;
};

} // namespace

// A file whose bytes take the place of a memory file's when it is replaced.
class TFakeFileSystem::TMemoryReplacementFile final : public TReplacementFile
{
public:
    // Holds a reference to the file system, which must outlive it.
    TMemoryReplacementFile(TFakeFileSystem &owner, QString sPath)
        : aOwner(owner), sFilePath(std::move(sPath))
    {
    }

    bool Write(const char *data, qint64 length, QString *) override
    {
        // Gathered here only, so readers of the path see the old content until Replace. These
        // bytes are neither logged as writes nor charged to the budget.
        aBytes.append(data, length);
        return true;
    }
    bool Sync(QString *) override { return true; }
    bool Close(QString *) override { return true; }
    bool Replace(QString *) override
    {
        std::lock_guard<std::mutex> lock(aOwner.aMutex);
        // Swaps the whole content in under the lock, and makes the entry if the path had none.
        // Without a Write before it, the result is an empty file.
        aOwner.aMemoryFiles[sFilePath] = aBytes;
        return true;
    }

private:
    TFakeFileSystem &aOwner;
    QString sFilePath;
    QByteArray aBytes;
};

// An output file that can fail on demand. It owns the wrapped file, if there is one, and borrows
// the file system for the settings, the logs and the budget.
class TFakeFileSystem::TFakeFile : public TOutputFile
{
public:
    TFakeFile(TFakeFileSystem &owner, QString sPath, int iNumber,
              std::unique_ptr<TOutputFile> inner)
        : aOwner(owner), sFilePath(std::move(sPath)), iFileNumber(iNumber),
          aInnerFile(std::move(inner))
    {
    }

    bool Write(const char *data, qint64 length, QString *sReason) override
    {
        // Cleared on each call, so a write refused outright below reports 0 and not the count of
        // an earlier failure.
        iWrittenBeforeFailure = 0;
        TWriteRecord record;
        record.sPath = sFilePath;
        record.iLength = length;
        if (length > 0) {
            record.iFirstByte = uchar(data[0]);
            // Compares every byte with the first and stops at the first difference. Done before
            // the lock is taken, so a large chunk does not hold up other threads.
            if (aOwner.bCheckUniform)
                for (qint64 i = 1; i < length && record.bUniform; ++i)
                    record.bUniform = data[i] == data[0];
        }
        std::unique_lock<std::mutex> lock(aOwner.aMutex);
        // Logged ahead of the failure checks, so a refused write is in the log too, with its full
        // length.
        aOwner.aWrites.push_back(record);
        // A file fails by its creation number, counted from 0, or by its last path component: the
        // slash in front keeps "File1.txt" from matching "MyFile1.txt".
        if (iFileNumber == aOwner.iFailingFile ||
            (!aOwner.sFailingName.isEmpty() &&
             sFilePath.endsWith(QLatin1Char('/') + aOwner.sFailingName))) {
            *sReason = aOwner.sFailWriteReason;
            return false;
        }

        qint64 allowed = length;
        // A negative budget means no limit. With a budget of 100 and 80 bytes written, a write of
        // 30 is over: 20 bytes are let through, the count becomes 100, and the call fails with 20
        // as the bytes written before the failure. A write that lands exactly on the budget
        // succeeds.
        const bool overBudget =
            aOwner.iWriteBudget >= 0 && aOwner.iBytesWritten + length > aOwner.iWriteBudget;
        if (overBudget)
            allowed = aOwner.iWriteBudget - aOwner.iBytesWritten;
        // Pass may take this same mutex, which is not recursive, so it has to be free here.
        lock.unlock();
        if (allowed > 0 && !Pass(data, allowed, sReason))
            return false;
        lock.lock();
        aOwner.iBytesWritten += allowed;
        if (overBudget) {
            iWrittenBeforeFailure = allowed;
            *sReason = aOwner.sFailWriteReason;
            return false;
        }
        // Released before the callback, so that a test can call SetWriteBudget or CreatedCount
        // from it.
        lock.unlock();
        // Only writes that succeed in full add to the size the callback is told.
        iFileBytes += length;
        if (aOwner.aAfterWrite)
            aOwner.aAfterWrite(sFilePath, iFileBytes);
        return true;
    }

    bool Close(QString *sReason) override
    {
        {
            std::lock_guard<std::mutex> lock(aOwner.aMutex);
            ++aOwner.iCloses;
        }
        QString innerReason;
        // The wrapped file is closed even when a close failure is set, so its handle is not left
        // open; the set reason then wins over the wrapped file's own.
        const bool closed = !aInnerFile || aInnerFile->Close(&innerReason);
        if (!aOwner.sFailCloseReason.isEmpty()) {
            *sReason = aOwner.sFailCloseReason;
            return false;
        }
        if (!closed)
            *sReason = innerReason;
        // Also runs when the wrapped close failed, but not after a set close failure.
        if (aOwner.aAfterClose)
            aOwner.aAfterClose(sFilePath);
        return closed;
    }

    qint64 WrittenBeforeFailure() const override { return iWrittenBeforeFailure; }

private:
    bool Pass(const char *data, qint64 length, QString *sReason)
    {
        if (aInnerFile) {
            if (aInnerFile->Write(data, length, sReason))
                return true;
            // Takes over the wrapped file's own count, so the caller learns how much of a partly
            // failed write arrived.
            iWrittenBeforeFailure = aInnerFile->WrittenBeforeFailure();
            return false;
        }
        // With memory keeping off the bytes are dropped, and the entry Create made stays empty.
        if (aOwner.bKeepMemory) {
            std::lock_guard<std::mutex> lock(aOwner.aMutex);
            aOwner.aMemoryFiles[sFilePath].append(data, length);
        }
        return true;
    }

    TFakeFileSystem &aOwner;
    QString sFilePath;
    int iFileNumber;
    std::unique_ptr<TOutputFile> aInnerFile;
    qint64 iWrittenBeforeFailure = 0;
    qint64 iFileBytes = 0;
};

// A folder named by its path that counts the batches handed to it; the files are made one at a
// time, as TFolder makes them.
class TFakeFileSystem::TCountingFolder final : public TFolder
{
public:
    TCountingFolder(TFakeFileSystem &fs, const QString &sFolder)
        : aFs(fs), aInner(PathFolder(fs, sFolder))
    {
    }

    std::unique_ptr<TOutputFile> CreateOutputFile(const QString &sName, QString *sReason) override
    {
        return aInner->CreateOutputFile(sName, sReason);
    }

    std::unique_ptr<TOutputFile> CreateNewOutputFile(const QString &sName, QString *sReason,
                                                     bool *bExists) override
    {
        return aInner->CreateNewOutputFile(sName, sReason, bExists);
    }

    qint64 FreeSpace() override { return aInner->FreeSpace(); }

    std::unique_ptr<TFolder> MakeFolder(const QString &sBelow, QString *sReason) override
    {
        return aInner->MakeFolder(sBelow, sReason);
    }

    void MakeNewFiles(std::span<const TNewFile> files, std::span<TNewFileResult> results) override
    {
        ++aFs.iMakeNewFilesCalls;
        aFs.iFilesMadeTogether += int(files.size());
        // Names the base class, so the batch is made through this object and a batch method of
        // aInner is not used.
        TFolder::MakeNewFiles(files, results);
    }

private:
    TFakeFileSystem &aFs;
    std::unique_ptr<TFolder> aInner;
};

std::unique_ptr<TFolder> TFakeFileSystem::OpenFolder(const QString &sFolder)
{
    return std::make_unique<TCountingFolder>(*this, sFolder);
}

int TFakeFileSystem::CreatedCount() const
{
    std::lock_guard<std::mutex> lock(aMutex);
    return int(aCreated.size());
}

std::unique_ptr<TOutputFile> TFakeFileSystem::CreateOutputFile(const QString &sPath,
                                                               QString *sReason)
{
    return Create(sPath, sReason, false, nullptr);
}

std::unique_ptr<TOutputFile> TFakeFileSystem::CreateNewOutputFile(const QString &sPath,
                                                                  QString *sReason, bool *bExists)
{
    return Create(sPath, sReason, true, bExists);
}

// The number is the file's place in aCreated. A set create failure still uses one up, while a name
// refused as existing in memory does not, so later numbers shift only in the first case.
std::unique_ptr<TOutputFile> TFakeFileSystem::Create(const QString &sPath, QString *sReason,
                                                     bool bNew, bool *bExists)
{
    if (bExists != nullptr)
        *bExists = false;
    int number = 0;
    {
        std::lock_guard<std::mutex> lock(aMutex);
        if (bNew) {
            aCreatedNew << sPath;
            // Only memory files are checked here; a wrapped file system decides for itself and
            // sets bExists.
            if (aInner == nullptr && aMemoryFiles.count(sPath) != 0) {
                if (bExists != nullptr)
                    *bExists = true;
                *sReason = QStringLiteral("File exists");
                return nullptr;
            }
        }
        number = int(aCreated.size());
        aCreated << sPath;
    }
    if (!sFailCreateReason.isEmpty()) {
        *sReason = sFailCreateReason;
        return nullptr;
    }
    std::unique_ptr<TOutputFile> inner;
    if (aInner != nullptr) {
        inner = bNew ? aInner->CreateNewOutputFile(sPath, sReason, bExists)
                     : aInner->CreateOutputFile(sPath, sReason);
        if (!inner)
            return nullptr;
    } else {
        std::lock_guard<std::mutex> lock(aMutex);
        // Makes the entry at once, or empties an old one, so a file created but never written can
        // still be opened for reading.
        aMemoryFiles[sPath].clear();
    }
    return std::make_unique<TFakeFile>(*this, sPath, number, std::move(inner));
}

qint64 TFakeFileSystem::FreeSpaceOfFolder(const QString &sFolder)
{
    {
        std::lock_guard<std::mutex> lock(aMutex);
        aFreeSpaceFolders << sFolder;
    }
    // A fixed answer comes first, then the budget, then the wrapped file system; -1 stays when
    // none of them applies.
    qint64 answer = -1;
    if (iFreeSpace)
        answer = *iFreeSpace;
    else if (!bFreeSpaceFromBudget && aInner != nullptr)
        answer = aInner->FreeSpaceOfFolder(sFolder);
    std::lock_guard<std::mutex> lock(aMutex);
    return Answer(answer);
}

qint64 TFakeFileSystem::FreeSpaceOfDrive(int driveNumber)
{
    {
        std::lock_guard<std::mutex> lock(aMutex);
        aDrivesAsked.push_back(driveNumber);
    }
    qint64 answer = -1;
    if (iFreeSpace) {
        answer = *iFreeSpace;
    } else if (const auto found = aDriveSpace.find(driveNumber); found != aDriveSpace.end()) {
        answer = found->second;
    } else if (!bFreeSpaceFromBudget && aInner != nullptr) {
        answer = aInner->FreeSpaceOfDrive(driveNumber);
    }
    std::lock_guard<std::mutex> lock(aMutex);
    return Answer(answer);
}

// The caller must hold aMutex, since the budget, the byte count and the log are used here.
qint64 TFakeFileSystem::Answer(qint64 answer)
{
    // What is left of the budget, never below 0: with 80 bytes written, a budget of 100 answers
    // 20, and one lowered to 50 answers 0.
    if (!iFreeSpace && bFreeSpaceFromBudget)
        answer = std::max<qint64>(iWriteBudget - iBytesWritten, 0);
    // Stored with the files created and bytes written so far, so a test can tell at which point of
    // a job each question came.
    aFreeSpaceAnswers.push_back({answer, int(aCreated.size()), iBytesWritten});
    return answer;
}

void TFakeFileSystem::SetWriteBudget(qint64 budget)
{
    std::lock_guard<std::mutex> lock(aMutex);
    iWriteBudget = budget;
}

QString TFakeFileSystem::MountPoint(const QString &sPath)
{
    if (sMountPoint)
        return *sMountPoint;
    return aInner != nullptr ? aInner->MountPoint(sPath) : QString();
}

bool TFakeFileSystem::MakePath(const QString &sFolder, QString *sReason)
{
    {
        std::lock_guard<std::mutex> lock(aMutex);
        aMadePaths << sFolder;
    }
    // Without a wrapped file system no folder is needed, as memory files are found by their full
    // path alone.
    return aInner != nullptr ? aInner->MakePath(sFolder, sReason) : true;
}

bool TFakeFileSystem::FolderExists(const QString &sPath)
{
    return aInner != nullptr ? aInner->FolderExists(sPath) : true;
}

bool TFakeFileSystem::FolderWritable(const QString &sFolder)
{
    {
        std::lock_guard<std::mutex> lock(aMutex);
        aWritableAsked << sFolder;
    }
    if (bFolderWritable)
        return *bFolderWritable;
    return aInner != nullptr ? aInner->FolderWritable(sFolder) : true;
}

TOpenedInput TFakeFileSystem::OpenInputFile(const QString &sPath)
{
    if (aInner != nullptr)
        return aInner->OpenInputFile(sPath);
    std::lock_guard<std::mutex> lock(aMutex);
    const auto file = aMemoryFiles.find(sPath);
    if (file == aMemoryFiles.end())
        return {.iState = TInputState::Missing};
    // The reader gets its own copy, made under the lock, so later writes to the path do not change
    // what it reads.
    return {.iState = TInputState::Opened,
            .aFile = std::make_unique<TMemoryInputFile>(file->second)};
}

std::unique_ptr<TInputFolder> TFakeFileSystem::OpenInputFolder(const QString &sFolder)
{
    return aInner != nullptr ? aInner->OpenInputFolder(sFolder)
                             : TFileSystem::OpenInputFolder(sFolder);
}

std::unique_ptr<TReplacementFile>
TFakeFileSystem::CreateReplacementFile(const QString &sPath, const QString &sTemporaryPrefix,
                                       QString *sReason)
{
    // The temporary prefix matters only to a wrapped file system; in memory no temporary file is
    // made.
    if (aInner != nullptr)
        return aInner->CreateReplacementFile(sPath, sTemporaryPrefix, sReason);
    return std::make_unique<TMemoryReplacementFile>(*this, sPath);
}
