#pragma once

// A file system for tests: it passes everything to a real one (or keeps files in memory), records
// what the engine asks of it, and fails on request.

#include "engine/file_system.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

struct TWriteRecord
{
    QString sPath;
    qint64 iLength = 0;
    uchar iFirstByte = 0;
    bool bUniform = true; // every byte equals the first (checked when bCheckUniform is set)
};

class TFakeFileSystem : public TFileSystem
{
public:
    // inner nullptr: files live in aMemoryFiles (or only get counted, see bKeepMemory).
    explicit TFakeFileSystem(TFileSystem *inner = &SystemFileSystem()) : aInner(inner) {}

    // Fault injection and canned answers.
    std::optional<qint64> iFreeSpace;   // answer to both free-space queries instead of the inner
    std::map<int, qint64> aDriveSpace;  // in-memory drive answers; other drives -1
    std::optional<QString> sMountPoint; // answer to MountPoint instead of the inner
    QString sFailCreateReason;          // non-empty: every creation fails with it
    qint64 iWriteBudget = -1;           // bytes all files together may take; -1 no limit
    int iFailingFile = -1; // which created file (from 0) fails every write, writing nothing
    QString sFailingName;  // non-empty: the files of this name fail every write, writing nothing
    QString sFailWriteReason = QStringLiteral("No space left on device");
    QString sFailCloseReason;            // non-empty: every close fails with it
    std::optional<bool> bFolderWritable; // answer to FolderWritable instead of the inner
    bool bCheckUniform = true;
    bool bKeepMemory = true;
    bool bTogether = false; // the answer to MakesFilesTogether: writers hand over small files
    // Set (and iFreeSpace not): both free-space queries answer what iWriteBudget leaves after
    // the bytes written so far, as a disk that the job's files fill.
    bool bFreeSpaceFromBudget = false;

    // A free-space answer, with the files created and the bytes written when it was asked.
    struct TFreeSpaceAnswer
    {
        qint64 iFree = -1;
        int iCreatedBefore = 0;
        qint64 iWrittenBefore = 0;
    };

    // What the engine asked. Read them once the job has ended; while it runs, CreatedCount().
    std::vector<TWriteRecord> aWrites;
    QStringList aCreated;
    QStringList aCreatedNew; // paths asked of CreateNewOutputFile, those already there too
    QStringList aFreeSpaceFolders;
    std::vector<int> aDrivesAsked;
    std::vector<TFreeSpaceAnswer> aFreeSpaceAnswers; // every answer of both queries, in order
    QStringList aMadePaths;
    QStringList aWritableAsked;
    std::map<QString, QByteArray> aMemoryFiles;
    qint64 iBytesWritten = 0;
    int iCloses = 0;

    // Called on the writer's thread after each write that went through, with the file's path and
    // the bytes it has now; and after each close, with its path.
    std::function<void(const QString &sPath, qint64 iFileBytes)> aAfterWrite;
    std::function<void(const QString &sPath)> aAfterClose;

    // Batches handed to TFolder::MakeNewFiles of the folders held from here, and the files in
    // them; safe while a job runs on another thread.
    std::atomic<int> iMakeNewFilesCalls{0};
    std::atomic<int> iFilesMadeTogether{0};

    // How many files were asked for so far; safe while a job runs on another thread.
    int CreatedCount() const;
    // Sets iWriteBudget; safe while a job runs on another thread.
    void SetWriteBudget(qint64 budget);

    std::unique_ptr<TOutputFile> CreateOutputFile(const QString &sPath, QString *sReason) override;
    // In memory, a path of aMemoryFiles exists; with an inner file system, what it says.
    std::unique_ptr<TOutputFile> CreateNewOutputFile(const QString &sPath, QString *sReason,
                                                     bool *bExists) override;
    // Folders named by their path (PathFolder) that count the batches they are handed.
    std::unique_ptr<TFolder> OpenFolder(const QString &sFolder) override;
    qint64 FreeSpaceOfFolder(const QString &sFolder) override;
    qint64 FreeSpaceOfDrive(int driveNumber) override;
    QString MountPoint(const QString &sPath) override;
    bool MakePath(const QString &sFolder, QString *sReason) override;
    bool FolderExists(const QString &sPath) override;
    bool FolderWritable(const QString &sFolder) override;
    bool MakesFilesTogether() override { return bTogether; }
    // In memory, the files of aMemoryFiles are read, and a replacement file takes its place
    // there; with an inner file system, it reads and replaces them.
    TOpenedInput OpenInputFile(const QString &sPath) override;
    std::unique_ptr<TInputFolder> OpenInputFolder(const QString &sFolder) override;
    std::unique_ptr<TReplacementFile> CreateReplacementFile(const QString &sPath,
                                                            const QString &sTemporaryPrefix,
                                                            QString *sReason) override;

private:
    class TFakeFile;
    class TCountingFolder;
    class TMemoryReplacementFile;

    std::unique_ptr<TOutputFile> Create(const QString &sPath, QString *sReason, bool bNew,
                                        bool *bExists);

    // Records answer, or the budget's when bFreeSpaceFromBudget asks for it (under the lock).
    qint64 Answer(qint64 answer);

    TFileSystem *aInner;
    mutable std::mutex aMutex; // guards the records against a job's thread
};
