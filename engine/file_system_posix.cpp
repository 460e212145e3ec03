#include <QtGlobal>

#ifndef Q_OS_WIN

#include "engine/direct_output_file.h"
#include "engine/file_ring.h"
#include "engine/file_system.h"
#include "engine/file_system_posix_read.h"
#include "engine/file_system_posix_replace.h"
#include "engine/io_engine.h"
#include "engine/posix_calls.h"
#include "engine/posix_folder.h"
#include "engine/posix_output_file.h"

#include <QFile>
#include <QStorageInfo>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

bool StatFileSystem(const QByteArray &path, struct statvfs *info)
{
    int result = -1;
    do {
        result = ::statvfs(path.constData(), info);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

class TPosixFileSystem final : public TFileSystem
{
public:
    TPosixFileSystem(TIoEngine engine, bool direct) : iEngine(engine), bDirect(direct) {}

    // The sync back end makes them one after the other with plain calls, still for less than
    // the job's own way for each file costs; uring hands a batch to the thread's ring.
    bool MakesFilesTogether() override { return iEngine == TIoEngine::Sync || ThreadHasFileRing(); }

    bool TakesDirectIo(const QString &sFolder, QString *sReason) override
    {
        return FolderTakesDirectIo(sFolder, sReason);
    }

    std::unique_ptr<TOutputFile> CreateNewOutputFile(const QString &sPath, QString *sReason,
                                                     bool *bExists) override
    {
        if (bExists != nullptr)
            *bExists = false;
        const std::optional<QByteArray> systemPath = SystemPath(sPath);
        if (!systemPath) {
            SetReason(sReason, ErrnoReason(EINVAL));
            return nullptr;
        }
        return CreateNewAt(AT_FDCWD, *systemPath, bDirect, sReason, bExists);
    }

    std::unique_ptr<TOutputFile> CreateOutputFile(const QString &sPath, QString *sReason) override
    {
        const std::optional<QByteArray> systemPath = SystemPath(sPath);
        if (!systemPath) {
            SetReason(sReason, ErrnoReason(EINVAL));
            return nullptr;
        }
        return CreateAt(AT_FDCWD, *systemPath, bDirect, sReason);
    }

    std::unique_ptr<TFolder> OpenFolder(const QString &sFolder) override
    {
        const std::optional<QByteArray> path = SystemPath(sFolder);
        if (sFolder.isEmpty() || !path)
            return PathFolder(*this, sFolder);
        int fd = -1;
        do {
            fd = ::open(path->constData(), kHoldFolderFlags);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0)
            return PathFolder(*this, sFolder);
        return PosixFolder(fd, iEngine, bDirect);
    }

    // Reading files and replacing them whole: file_system_posix_read.cpp and
    // file_system_posix_replace.cpp.
    TOpenedInput OpenInputFile(const QString &sPath) override { return PosixOpenInputFile(sPath); }

    std::unique_ptr<TInputFolder> OpenInputFolder(const QString &sFolder) override
    {
        return PosixOpenInputFolder(sFolder);
    }

    std::unique_ptr<TReplacementFile> CreateReplacementFile(const QString &sPath,
                                                            const QString &sTemporaryPrefix,
                                                            QString *sReason) override
    {
        return PosixCreateReplacementFile(sPath, sTemporaryPrefix, sReason);
    }

    qint64 FreeSpaceOfFolder(const QString &sFolder) override
    {
        // The job's folder exists once it has been made, so its file system is asked directly;
        // only when that fails is the nearest existing parent looked for.
        const std::optional<QByteArray> folderPath = SystemPath(sFolder);
        if (!folderPath)
            return -1;
        struct statvfs info;
        if (sFolder.isEmpty() || !StatFileSystem(*folderPath, &info)) {
            const QString folder = NearestExistingFolder(sFolder);
            if (folder.isEmpty() || !StatFileSystem(QFile::encodeName(folder), &info))
                return -1;
        }
        return BlockBytes(info.f_bavail, info);
    }

    qint64 CapacityOfFolder(const QString &sFolder) override
    {
        const QString folder = NearestExistingFolder(sFolder);
        struct statvfs info;
        if (folder.isEmpty() || !StatFileSystem(QFile::encodeName(folder), &info))
            return -1;
        return BlockBytes(info.f_blocks, info);
    }

    qint64 FreeSpaceOfDrive(int) override { return -1; }

    QString MountPoint(const QString &sPath) override
    {
        const QString folder = NearestExistingFolder(sPath);
        if (folder.isEmpty())
            return QString();
        const QStorageInfo storage(folder);
        if (!storage.isValid())
            return QString();
        return storage.rootPath();
    }

    bool MakePath(const QString &sFolder, QString *sReason) override
    {
        if (sFolder.isEmpty()) {
            SetReason(sReason, ErrnoReason(ENOENT));
            return false;
        }
        if (!SystemPath(sFolder)) {
            SetReason(sReason, ErrnoReason(EINVAL));
            return false;
        }
        // Every level as written, from the outermost down, so that the folder the files are
        // then opened in is the one made ("x/../y" makes x, then finds x/.., then makes y). The
        // first level that can neither be found as a folder nor be made ends the walk.
        qsizetype from = 0;
        for (;;) {
            const qsizetype slash = sFolder.indexOf(QLatin1Char('/'), from);
            const bool last = slash < 0;
            const bool emptyPart = last ? from == sFolder.size() : slash == from;
            if (!emptyPart && !MakeLevel(last ? sFolder : sFolder.left(slash), sReason))
                return false;
            if (last)
                break;
            from = slash + 1;
        }
        if (FolderExists(sFolder))
            return true;
        SetReason(sReason, ErrnoReason(ENOTDIR));
        return false;
    }

    bool FolderExists(const QString &sPath) override
    {
        const std::optional<QByteArray> path = SystemPath(sPath);
        if (sPath.isEmpty() || !path)
            return false;
        struct stat info;
        return ::stat(path->constData(), &info) == 0 && S_ISDIR(info.st_mode);
    }

    // Finds the level (a path) as a folder or makes it; false with the reason.
    bool MakeLevel(const QString &level, QString *sReason)
    {
        if (FolderExists(level))
            return true;
        const QByteArray name = QFile::encodeName(level);
        if (::mkdir(name.constData(), 0777) == 0)
            return true;
        const int error = errno;
        if (error == EEXIST && FolderExists(level))
            return true;
        SetReason(sReason, ErrnoReason(error == EEXIST ? ENOTDIR : error));
        return false;
    }

    bool FolderWritable(const QString &sFolder) override
    {
        // Making a file in a folder takes the right to write to it and to pass through it.
        if (!FolderExists(sFolder))
            return false;
        return ::faccessat(AT_FDCWD, QFile::encodeName(sFolder).constData(), W_OK | X_OK,
                           AT_EACCESS) == 0;
    }

private:
    TIoEngine iEngine;
    bool bDirect;
};

} // namespace

bool IsNoRoomReason(const QString &sReason)
{
    return sReason == ErrnoReason(ENOSPC) || sReason == ErrnoReason(EDQUOT);
}

TFileSystem &SystemFileSystem(const TIoSettings &io)
{
    static TPosixFileSystem syncPlain(TIoEngine::Sync, false);
    static TPosixFileSystem syncDirect(TIoEngine::Sync, true);
    static TPosixFileSystem uringPlain(TIoEngine::Uring, false);
    static TPosixFileSystem uringDirect(TIoEngine::Uring, true);
    if (ChosenIoEngine(io) == TIoEngine::Sync)
        return io.bDirect ? syncDirect : syncPlain;
    return io.bDirect ? uringDirect : uringPlain;
}

TFileSystem &SystemFileSystem()
{
    return SystemFileSystem(TIoSettings{});
}

#endif
