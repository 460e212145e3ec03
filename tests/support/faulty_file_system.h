#pragma once

// File systems that pass everything to another one (the system's own by default) and bend only
// what a test asks: the free-space answers a job sees, from a chosen query on, and the reading
// and the replacing of files.

#include "engine/file_system.h"

#include <QString>
#include <atomic>
#include <functional>

// Passes every call to the inner file system; tests override what they change.
class TForwardingFileSystem : public TFileSystem
{
public:
    explicit TForwardingFileSystem(TFileSystem &inner = SystemFileSystem()) : aInner(inner) {}

    std::unique_ptr<TOutputFile> CreateOutputFile(const QString &sPath, QString *sReason) override;
    std::unique_ptr<TOutputFile> CreateNewOutputFile(const QString &sPath, QString *sReason,
                                                     bool *bExists) override;
    qint64 FreeSpaceOfFolder(const QString &sFolder) override;
    qint64 FreeSpaceOfDrive(int driveNumber) override;
    QString MountPoint(const QString &sPath) override;
    bool MakePath(const QString &sFolder, QString *sReason) override;
    bool FolderExists(const QString &sPath) override;
    bool FolderWritable(const QString &sFolder) override;
    TOpenedInput OpenInputFile(const QString &sPath) override;
    std::unique_ptr<TInputFolder> OpenInputFolder(const QString &sFolder) override;
    std::unique_ptr<TReplacementFile> CreateReplacementFile(const QString &sPath,
                                                            const QString &sTemporaryPrefix,
                                                            QString *sReason) override;

protected:
    TFileSystem &Inner() const { return aInner; }

private:
    TFileSystem &aInner;
};

// What a free-space query of the job does.
enum class TCheckFault
{
    None,   // answers truthfully
    Eio,    // fails (EIO); the engine's seam answers -1
    Plenty, // claims 1 TiB available
    Fill,   // answers truthfully, then the file system is filled up
    Stop    // answers truthfully, then the test's action runs while the job waits
};

// What a test does to the job's folder while the job waits in a free-space query.
enum class TFaultAction
{
    None,
    DeleteFolder,   // the target folder goes, with everything in it
    RemountReadOnly // the mounted file system becomes read-only
};

// What reading a file does.
enum class TReadFault
{
    None,
    FailAt,   // the reads give the bytes before iReadAt, then fail
    EndAt,    // the file ends at iReadAt: the reads give nothing from there on
    Pieces,   // every read gives at most iReadAt bytes
    FailClose // the close fails, once every byte was read
};

// Which call of a replacement file (TFileSystem::CreateReplacementFile) fails.
enum class TReplaceFault
{
    None,
    Create,
    Write,
    Sync,
    Close,
    Replace
};

// Gives the free-space queries for folders below sPrefix (all queries when it is empty) the fault
// asked for, from query number iAfter (counted from 0) on; Fill and Stop act on that one query
// only. Everything else goes to the inner file system.
class TFaultyFileSystem : public TForwardingFileSystem
{
public:
    using TForwardingFileSystem::TForwardingFileSystem;

    QString sPrefix;
    TCheckFault iFault = TCheckFault::None;
    int iAfter = 0;
    QString sFiller;               // Fill: the file that fills the file system
    std::function<void()> aAtStop; // Stop: what happens while the job waits in the query
    std::atomic<int> iQueries{0};  // the queries counted so far

    // Reading: the fault of the files whose path ends in sReadName (every file when it is empty).
    TReadFault iReadFault = TReadFault::None;
    qint64 iReadAt = 0;
    QString sReadName;
    // Replacing: the call that fails, without passing it on.
    TReplaceFault iReplaceFault = TReplaceFault::None;
    // The reason a faulted read, close or replacement call fails with.
    QString sFaultReason = QStringLiteral("Input/output error");
    std::atomic<int> iFaultsMade{0}; // faulted calls so far

    qint64 FreeSpaceOfFolder(const QString &sFolder) override;
    TOpenedInput OpenInputFile(const QString &sPath) override;
    std::unique_ptr<TInputFolder> OpenInputFolder(const QString &sFolder) override;
    std::unique_ptr<TReplacementFile> CreateReplacementFile(const QString &sPath,
                                                            const QString &sTemporaryPrefix,
                                                            QString *sReason) override;

    // The file opened, with the read fault when its path is one of sReadName's.
    TOpenedInput WithReadFault(TOpenedInput opened, const QString &sPath);
};

// Writes sPath until the file system holding it refuses more (at most 1 GiB).
void FillFileSystem(const QString &sPath);

// The tally of a fault test program for its closing line: faults injected and files checked.
struct TFaultTally
{
    int iFaults = 0;
    int iFiles = 0;
};
TFaultTally &FaultTally();
