#include <QtGlobal>

#ifndef Q_OS_WIN

#include "engine/file_ring.h"
#include "engine/posix_calls.h"
#include "engine/posix_folder.h"
#include "engine/posix_output_file.h"

#include <QList>
#include <cerrno>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace {

// The longest file made in one write of a batch.
constexpr qint64 kMostTogether = qint64(1) << 30;

// A folder held by a descriptor of its own: its files are opened from it, and its file system
// is asked through it.
class TPosixFolder final : public TFolder
{
public:
    TPosixFolder(int fd, TIoEngine engine, bool direct) : iFd(fd), iEngine(engine), bDirect(direct)
    {
    }
    ~TPosixFolder() override { ::close(iFd); }
    TPosixFolder(const TPosixFolder &) = delete;
    TPosixFolder &operator=(const TPosixFolder &) = delete;

    std::unique_ptr<TOutputFile> CreateOutputFile(const QString &sName, QString *sReason) override
    {
        const std::optional<QByteArray> name = NameInFolder(sName, sReason);
        return name ? CreateAt(iFd, *name, bDirect, sReason) : nullptr;
    }

    std::unique_ptr<TOutputFile> CreateNewOutputFile(const QString &sName, QString *sReason,
                                                     bool *bExists) override
    {
        if (bExists != nullptr)
            *bExists = false;
        const std::optional<QByteArray> name = NameInFolder(sName, sReason);
        return name ? CreateNewAt(iFd, *name, bDirect, sReason, bExists) : nullptr;
    }

    // With the sync back end, or direct I/O (which the ring's writes of bytes at hand would not
    // keep to), one file after the other with plain calls; with uring through the ring.
    void MakeNewFiles(std::span<const TNewFile> files, std::span<TNewFileResult> results) override
    {
        std::vector<QByteArray> names;
        if (iEngine != TIoEngine::Uring || bDirect || results.size() < files.size() ||
            !NamesTogether(files, names) || !MakeFilesThroughRing(iFd, files, names, results))
            TFolder::MakeNewFiles(files, results);
    }

    qint64 FreeSpace() override
    {
        struct statvfs info;
        int result = -1;
        do {
            result = ::fstatvfs(iFd, &info);
        } while (result != 0 && errno == EINTR);
        return result == 0 ? BlockBytes(info.f_bavail, info) : -1;
    }

    TMadeFileState CheckMadeFile(const QString &sPath, const std::optional<TFileIdentity> &identity,
                                 bool bSync, QString *sReason) override
    {
        const std::optional<QByteArray> path = SystemPath(sPath);
        if (sPath.isEmpty() || sPath.startsWith(QLatin1Char('/')) || !path) {
            SetReason(sReason, ErrnoReason(EINVAL));
            return TMadeFileState::Failed;
        }
        // Opened without following a link or waiting on a pipe: only the file made is synced.
        int fd = -1;
        do {
            fd = ::openat(iFd, path->constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            const int error = errno;
            SetReason(sReason, error == ENOENT  ? QStringLiteral("It is no longer there")
                               : error == ELOOP ? QStringLiteral("A link took its name")
                                                : ErrnoReason(error));
            return error == ENOENT || error == ELOOP ? TMadeFileState::Elsewhere
                                                     : TMadeFileState::Failed;
        }
        const std::optional<TFileIdentity> found = IdentityOf(fd);
        if (identity && found != identity) {
            ::close(fd);
            SetReason(sReason, QStringLiteral("Another file took its name"));
            return TMadeFileState::Elsewhere;
        }
        QString syncReason;
        const bool synced = !bSync || SyncDescriptor(fd, &syncReason);
        QString closeReason;
        const bool closed = CloseChecked(fd, &closeReason);
        if (!synced || !closed) {
            SetReason(sReason, !synced ? syncReason : closeReason);
            return TMadeFileState::Failed;
        }
        return TMadeFileState::Same;
    }

    bool SyncFolder(const QString &sBelow, QString *sReason) override
    {
        const std::optional<QByteArray> below =
            sBelow.isEmpty() ? std::optional<QByteArray>(".") : SystemPath(sBelow);
        if (!below || sBelow.startsWith(QLatin1Char('/'))) {
            SetReason(sReason, ErrnoReason(EINVAL));
            return false;
        }
        int fd = -1;
        do {
            fd = ::openat(iFd, below->constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            SetReason(sReason, ErrnoReason(errno));
            return false;
        }
        QString syncReason;
        const bool synced = SyncDescriptor(fd, &syncReason);
        const bool closed = CloseChecked(fd, sReason);
        if (!synced)
            SetReason(sReason, syncReason);
        return synced && closed;
    }

    bool SyncFileSystem(QString *sReason) override
    {
        int fd = -1;
        do {
            fd = ::openat(iFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            SetReason(sReason, ErrnoReason(errno));
            return false;
        }
        const bool synced = ::syncfs(fd) == 0;
        if (!synced)
            SetReason(sReason, ErrnoReason(errno));
        const bool closed = CloseChecked(fd, synced ? sReason : nullptr);
        return synced && closed;
    }

    bool Removed() override
    {
        struct stat info;
        return ::fstat(iFd, &info) == 0 && info.st_nlink == 0;
    }

    // Every level of sBelow as written, from the outermost down, each made (when missing) and
    // opened from the level above it. A level is only ever a folder: a link at its name, even
    // one to a folder, or anything else there is never passed through (ENOTDIR), so that no file
    // lands outside this folder.
    std::unique_ptr<TFolder> MakeFolder(const QString &sBelow, QString *sReason) override
    {
        std::optional<QByteArray> below;
        if (!sBelow.isEmpty() && !sBelow.startsWith(QLatin1Char('/')))
            below = SystemPath(sBelow);
        if (!below) {
            SetReason(sReason, ErrnoReason(EINVAL));
            return nullptr;
        }
        int fd = iFd;
        int error = 0;
        bool link = false;
        for (const QByteArray &level : below->split('/')) {
            if (level.isEmpty())
                continue;
            const int parent = fd;
            fd = HoldLevel(parent, level, &error);
            struct stat info;
            link = fd < 0 && error == ENOTDIR &&
                   ::fstatat(parent, level.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                   S_ISLNK(info.st_mode);
            if (parent != iFd)
                ::close(parent);
            if (fd < 0)
                break;
        }
        if (link) {
            SetReason(sReason, QStringLiteral("%1: a symbolic link is at a folder's name, and it "
                                              "is not followed")
                                   .arg(ErrnoReason(ENOTDIR)));
            return nullptr;
        }
        if (fd == iFd) {
            do {
                fd = ::openat(iFd, ".", kHoldFolderFlags);
            } while (fd < 0 && errno == EINTR);
            error = fd < 0 ? errno : 0;
        }
        if (fd < 0) {
            SetReason(sReason, ErrnoReason(error));
            return nullptr;
        }
        return std::make_unique<TPosixFolder>(fd, iEngine, bDirect);
    }

private:
    // The folder level below the folder dir, made when it is missing and held: its descriptor,
    // or -1 with the error in *error (ENOTDIR for a link or anything else at its name).
    static int HoldLevel(int dir, const QByteArray &level, int *error)
    {
        if (::mkdirat(dir, level.constData(), 0777) != 0 && errno != EEXIST) {
            *error = errno;
            return -1;
        }
        int fd = -1;
        do {
            fd = ::openat(dir, level.constData(), kHoldFolderFlags | O_NOFOLLOW);
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0) {
            // O_PATH with O_NOFOLLOW would hold a link itself; only a folder is kept.
            struct stat info;
            if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode))
                return fd;
            ::close(fd);
            *error = ENOTDIR;
            return -1;
        }
        *error = errno == ELOOP ? ENOTDIR : errno;
        return -1;
    }

    // The bytes of a name that stays in this folder; nothing (the reason told) for any other.
    static std::optional<QByteArray> NameInFolder(const QString &sName, QString *sReason)
    {
        std::optional<QByteArray> name;
        if (!sName.isEmpty() && !sName.contains(QLatin1Char('/')))
            name = SystemPath(sName);
        if (!name)
            SetReason(sReason, ErrnoReason(EINVAL));
        return name;
    }

    // The names of files for the ring, each the bytes of a name in this folder: false when one
    // is none, or its length is beyond one write (they go the usual way).
    static bool NamesTogether(std::span<const TNewFile> files, std::vector<QByteArray> &names)
    {
        names.reserve(files.size());
        for (const TNewFile &file : files) {
            QString ignored;
            // The caller's text, read where it is.
            const QString text = QString::fromRawData(file.sName.data(), file.sName.size());
            std::optional<QByteArray> name = NameInFolder(text, &ignored);
            if (!name || file.iLength < 0 || file.iLength > kMostTogether)
                return false;
            names.push_back(std::move(*name));
        }
        return true;
    }

    int iFd;
    TIoEngine iEngine;
    bool bDirect;
};

} // namespace

std::unique_ptr<TFolder> PosixFolder(int fd, TIoEngine iEngine, bool bDirect)
{
    return std::make_unique<TPosixFolder>(fd, iEngine, bDirect);
}

#endif
