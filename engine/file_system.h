#pragma once

#include <QString>
#include <QStringView>
#include <QtGlobal>
#include <memory>
#include <optional>
#include <span>

class TFileSystem;
struct TIoSettings;

// The real file services of this platform.
TFileSystem &SystemFileSystem();

// The real file services of this platform, writing by the back end and with the direct I/O io
// asks for (TIoSettings): one for each choice, for the whole run.
TFileSystem &SystemFileSystem(const TIoSettings &io);

// Whether a failure's reason tells that the file system ran out of room: no space left, no
// more files (inodes) or the user's quota used up.
bool IsNoRoomReason(const QString &sReason);

// Which file a name led to: one file has one identity under any of its names.
struct TFileIdentity
{
    quint64 iDevice = 0;
    quint64 iInode = 0;
    bool operator==(const TFileIdentity &) const = default;
};

// One file being written. Every call reports failure with the system's reason.
class TOutputFile
{
public:
    virtual ~TOutputFile() = default;

    // Appends all length bytes; a short or failed write is a failure.
    virtual bool Write(const char *data, qint64 length, QString *sReason) = 0;

    // After a failed Write: how many of its bytes went out before it failed (a full disk takes
    // what fits). 0 when none did or the file cannot tell.
    virtual qint64 WrittenBeforeFailure() const { return 0; }

    // Reserves the file's space up to length bytes before it is written, so that the writes
    // cannot run out of room. Files that cannot say so.
    virtual bool Reserve(qint64 length, QString *sReason)
    {
        Q_UNUSED(length);
        if (sReason != nullptr)
            *sReason = QStringLiteral("Reserving space is not supported here");
        return false;
    }

    // Reserves the file's space up to length bytes without writing any, the file that long and
    // reading as zero bytes; a file system that cannot reserve (the system would write zeros in
    // its place) says so. Files that cannot say so.
    virtual bool ReserveWithoutWriting(qint64 length, QString *sReason)
    {
        Q_UNUSED(length);
        if (sReason != nullptr)
            *sReason = QStringLiteral("Reserving space is not supported here");
        return false;
    }

    // Makes the file length bytes long without writing them: they read as zero bytes, and file
    // systems that can keep holes store none of them. Files that cannot say so.
    virtual bool SetLength(qint64 length, QString *sReason)
    {
        Q_UNUSED(length);
        if (sReason != nullptr)
            *sReason = QStringLiteral("Files without written bytes are not supported here");
        return false;
    }

    // Puts the bytes written so far, and what the file system keeps of the file, on stable
    // storage (fsync); a failed sync is a failure. Files that cannot say so.
    virtual bool Sync(QString *sReason)
    {
        if (sReason != nullptr)
            *sReason = QStringLiteral("Syncing files is not supported here");
        return false;
    }

    // Which file this is, before it is closed; nothing when it cannot be told.
    virtual std::optional<TFileIdentity> Identity() const { return std::nullopt; }

    // Closes the file; called once. A failed close is a failure.
    virtual bool Close(QString *sReason) = 0;
};

// One of several new files made at once from bytes at hand (TFolder::MakeNewFiles). The name is
// only looked at: the text it shows stays the caller's.
struct TNewFile
{
    QStringView sName;
    const char *pData = nullptr;
    qint64 iLength = 0;
    bool bIdentify = false; // tell which file was made (TNewFileResult::aIdentity)
    bool bSync = false;     // put on stable storage (TOutputFile::Sync) before it is closed
};

// How one of them went.
struct TNewFileResult
{
    enum class TState
    {
        Written, // created, written whole and closed
        Exists,  // something was at its name: left alone, never opened
        Failed   // sReason tells why; iWritten bytes went out before
    };
    TState iState = TState::Failed;
    bool bCreated = false;    // the file was made (a later write or close failed)
    bool bSyncFailed = false; // written whole, its sync (TNewFile::bSync) failed: sReason
    qint64 iWritten = 0;
    QString sReason;
    std::optional<TFileIdentity> aIdentity = std::nullopt; // of a file written, if told
};

// How a file made earlier was found at its name (TFolder::CheckMadeFile).
enum class TMadeFileState
{
    Same,      // the file made is there (and synced, when asked)
    Unchecked, // these services cannot tell
    Elsewhere, // nothing, or another file, is at its name; the reason tells which
    Failed     // the file could not be opened, synced or closed; the reason tells why
};

// One file opened for reading (TFileSystem::OpenInputFile). Every call reports failure with the
// system's reason.
class TInputFile
{
public:
    virtual ~TInputFile() = default;

    // Up to length bytes from where the last read ended: fewer than asked is no sign of the end.
    // 0 at the end, -1 with the reason on a failure.
    virtual qint64 Read(char *data, qint64 length, QString *sReason) = 0;

    // Closes the file; called once. A failed close is a failure.
    virtual bool Close(QString *sReason) = 0;
};

// How opening a file for reading went.
enum class TInputState
{
    Opened,     // aFile reads it
    Missing,    // nothing at the name
    NotRegular, // a folder, a FIFO, a device, a link to nothing ...: never read
    Outside,    // the name leads out of the folder it is below: never followed
    Failed      // the reason tells why
};

struct TOpenedInput
{
    TInputState iState = TInputState::Failed;
    std::unique_ptr<TInputFile> aFile{}; // when Opened
    QString sReason{};                   // why it is not open; empty for Missing
};

// A folder held for reading the files below it by name (TFileSystem::OpenInputFolder).
class TInputFolder
{
public:
    virtual ~TInputFolder() = default;

    // Opens sName (below this folder, delimited by '/', however long) as
    // TFileSystem::OpenInputFile does. Services that hold folders by a descriptor find the name
    // from it and never outside it: a symbolic link on the way that is absolute or leads out of
    // the folder makes it Outside. Safe from many threads at once.
    virtual TOpenedInput OpenInputFile(const QString &sName) = 0;
};

// A file that takes the place of the one at its path only once it is whole
// (TFileSystem::CreateReplacementFile): written where no reader of the path sees it, then put at
// the path in one step. Dropped when it goes without Replace: nothing of it is left.
class TReplacementFile : public TOutputFile
{
public:
    // After Sync and Close: gives the file the path's name in place of the regular file there
    // (anything else there is a failure, and stays), and puts the folder's entries on stable
    // storage. On a failure nothing of the file is left at the path or beside it. Called once.
    virtual bool Replace(QString *sReason) = 0;
};

// A folder held for making files in it by name, and for asking how much room its file system
// has left. Every call reports failure as the file services' own calls do.
class TFolder
{
public:
    virtual ~TFolder() = default;

    // TFileSystem::CreateOutputFile and CreateNewOutputFile for the file sName in this folder.
    virtual std::unique_ptr<TOutputFile> CreateOutputFile(const QString &sName,
                                                          QString *sReason) = 0;
    virtual std::unique_ptr<TOutputFile> CreateNewOutputFile(const QString &sName, QString *sReason,
                                                             bool *bExists) = 0;

    // TFileSystem::FreeSpaceOfFolder for this folder.
    virtual qint64 FreeSpace() = 0;

    // TFileSystem::MakePath and then OpenFolder for sBelow, a folder below this one (ending in
    // the path delimiter, not beginning with it): nullptr with the reason when it cannot be made.
    // Folders held by a descriptor never pass through a link at a level's name (nor anything
    // else that is not a folder): that is a level that cannot be made.
    virtual std::unique_ptr<TFolder> MakeFolder(const QString &sBelow, QString *sReason) = 0;

    // Makes each file as CreateNewOutputFile, one Write of all its bytes (a Sync when asked) and
    // Close do, with one result each; one file's failure leaves the others to go as they go.
    // Here one after the other; services that can hand the system many files at once do so.
    virtual void MakeNewFiles(std::span<const TNewFile> files, std::span<TNewFileResult> results);

    // Looks at sPath (a name in this folder or in a folder below it, delimited by '/'): whether
    // the file made as identity is still there, not a link, and, with bSync, puts it on stable
    // storage (fsync of the file opened anew, closed checked). Services that cannot tell answer
    // Unchecked.
    virtual TMadeFileState CheckMadeFile(const QString &sPath,
                                         const std::optional<TFileIdentity> &identity, bool bSync,
                                         QString *sReason)
    {
        Q_UNUSED(sPath);
        Q_UNUSED(identity);
        Q_UNUSED(bSync);
        Q_UNUSED(sReason);
        return TMadeFileState::Unchecked;
    }

    // Puts the entries of this folder (sBelow empty) or of the folder sBelow below it (ending in
    // '/') on stable storage. Services that keep nothing to sync answer true.
    virtual bool SyncFolder(const QString &sBelow, QString *sReason)
    {
        Q_UNUSED(sBelow);
        Q_UNUSED(sReason);
        return true;
    }

    // Writes out what the file system that holds this folder keeps to write (syncfs), so that
    // the syncs of many files one by one that follow each find little left to do. Whether it
    // went: a failure may be another file's; each file's own sync tells of its own. Services
    // that cannot answer true.
    virtual bool SyncFileSystem(QString *sReason)
    {
        Q_UNUSED(sReason);
        return true;
    }

    // Whether the folder held was removed since it was held (its link count is 0). False when
    // it cannot be told.
    virtual bool Removed() { return false; }
};

// sFolder (ending in the path delimiter) named by its path on every call: each file's path is
// sFolder followed by its name, asked of fs.
std::unique_ptr<TFolder> PathFolder(TFileSystem &fs, const QString &sFolder);

// The file services the engine and the front ends use: the one seam between the engine and the
// operating system. Tests swap in a fault-injecting fake.
class TFileSystem
{
public:
    virtual ~TFileSystem() = default;

    // Creates or replaces (emptied) the file at sPath for writing. An existing symbolic link at
    // sPath is itself replaced; its target is never opened. A regular file with other names (hard
    // links) is replaced by a new file at sPath, so that the other names keep their bytes.
    // nullptr with the reason on failure.
    virtual std::unique_ptr<TOutputFile> CreateOutputFile(const QString &sPath,
                                                          QString *sReason) = 0;

    // Creates a new file at sPath for writing only when nothing at all is there: an existing
    // file, link, folder or anything else is never opened, and *bExists (which may be nullptr)
    // says so; every other failure leaves it false. nullptr with the reason on failure.
    virtual std::unique_ptr<TOutputFile> CreateNewOutputFile(const QString &sPath, QString *sReason,
                                                             bool *bExists) = 0;

    // Holds sFolder (ending in the path delimiter) for making many files in it: the system's
    // services name them from the folder itself instead of walking its whole path for every
    // file. A folder that cannot be held that way (not there yet, or services that hold none)
    // is PathFolder: named by its path on every call. Never nullptr.
    virtual std::unique_ptr<TFolder> OpenFolder(const QString &sFolder);

    // Bytes available to the calling user on the file system that holds sFolder (or its nearest
    // existing parent); -1 when the query fails.
    virtual qint64 FreeSpaceOfFolder(const QString &sFolder) = 0;

    // The whole size in bytes of the file system that holds sFolder (or its nearest existing
    // parent): 0 for one that keeps no files of its own (/proc, /sys); -1 when it cannot be told.
    virtual qint64 CapacityOfFolder(const QString &sFolder)
    {
        Q_UNUSED(sFolder);
        return -1;
    }

    // Windows drive numbers: 0 the current folder's drive, n the root of character n + 64.
    // -1 when the query fails or the platform has no drives.
    virtual qint64 FreeSpaceOfDrive(int driveNumber) = 0;

    // The mount point of the file system that holds the nearest existing folder of sPath; empty
    // when it cannot be told.
    virtual QString MountPoint(const QString &sPath) = 0;

    // Creates every missing level of sFolder as it is written, outermost first, the way
    // "mkdir -p" does ("x/../y" makes x, finds x/.., makes y); stops at the first failure and
    // tells the system's reason in sReason (which may be nullptr) when it has one.
    virtual bool MakePath(const QString &sFolder, QString *sReason) = 0;

    // Whether sPath names an existing folder; a link to a folder counts as the folder.
    virtual bool FolderExists(const QString &sPath) = 0;

    // Whether folders held from these services make many small files at once on the calling
    // thread (TFolder::MakeNewFiles) for less than they cost one at a time.
    virtual bool MakesFilesTogether() { return false; }

    // Whether files made in the folder sFolder (or its nearest existing parent) can be written
    // with direct I/O: asked leaving nothing behind. False with a reason that names the file
    // system that refuses it. Services that cannot tell say so.
    virtual bool TakesDirectIo(const QString &sFolder, QString *sReason)
    {
        Q_UNUSED(sFolder);
        if (sReason != nullptr)
            *sReason = QStringLiteral("Direct I/O is not supported here");
        return false;
    }

    // Whether the calling user may create files in the folder sFolder. Services that keep no
    // folders of their own answer as the system's do.
    virtual bool FolderWritable(const QString &sFolder)
    {
        return SystemFileSystem().FolderWritable(sFolder);
    }

    // Opens the file at sPath for reading, without waiting for a writer (a FIFO at the name would
    // block an open until one came): only a regular file is opened, anything else at the name,
    // a link to nothing too, is NotRegular. Here through Qt's files; the system's services open
    // nothing but a regular file.
    virtual TOpenedInput OpenInputFile(const QString &sPath);

    // Holds sFolder (without a trailing delimiter) for reading the files below it. Never
    // nullptr: a folder that cannot be held answers each name with the reason. Here each name is
    // opened by its path.
    virtual std::unique_ptr<TInputFolder> OpenInputFolder(const QString &sFolder);

    // A new file that replaces what is at sPath only once it is written whole and synced
    // (TReplacementFile::Replace). It is made in sPath's folder, under a name beginning with
    // sTemporaryPrefix while it has one; the regular files of that prefix beside sPath, left by
    // a run that ended without cleaning up, are removed first. A regular file it replaces keeps
    // its permissions. nullptr with the reason on failure. Here through Qt's saved files.
    virtual std::unique_ptr<TReplacementFile>
    CreateReplacementFile(const QString &sPath, const QString &sTemporaryPrefix, QString *sReason);
};
