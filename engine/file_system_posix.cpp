#include <QtGlobal>

#ifndef Q_OS_WIN

#include "engine/file_system.h"
#include "engine/file_system_posix_read.h"
#include "engine/file_system_posix_replace.h"
#include "engine/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <optional>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <system_error>
#include <unistd.h>

#ifdef PLENWICK_IO_URING
#include <liburing.h>
#include <sys/sysmacros.h>
#include <vector>
#endif

namespace {

QString ErrnoText(int error)
{
    return QString::fromStdString(std::generic_category().message(error));
}

void SetReason(QString *sReason, const QString &text)
{
    if (sReason != nullptr)
        *sReason = text;
}

// Bytes in blocks of the file system statvfs described, at most the largest qint64.
qint64 BlockBytes(quint64 blocks, const struct statvfs &info)
{
    const quint64 blockSize = quint64(info.f_frsize != 0 ? info.f_frsize : info.f_bsize);
    constexpr quint64 kMax = quint64(std::numeric_limits<qint64>::max());
    if (blockSize != 0 && blocks > kMax / blockSize)
        return std::numeric_limits<qint64>::max();
    return qint64(blocks * blockSize);
}

// fsync of fd, repeated when interrupted; false with the reason when it fails.
bool SyncDescriptor(int fd, QString *sReason)
{
    int result = 0;
    do
        result = ::fsync(fd);
    while (result != 0 && errno == EINTR);
    if (result != 0) {
        SetReason(sReason, ErrnoText(errno));
        return false;
    }
    return true;
}

// Closes fd, which is gone whatever close() answers; false with the reason when it tells of a
// failure (a file system that writes at close, FUSE or NFS, tells its errors there).
bool CloseChecked(int fd, QString *sReason)
{
    if (::close(fd) != 0 && errno != EINTR) {
        SetReason(sReason, ErrnoText(errno));
        return false;
    }
    return true;
}

std::optional<TFileIdentity> IdentityOf(int fd)
{
    struct stat info;
    if (::fstat(fd, &info) != 0)
        return std::nullopt;
    return TFileIdentity{quint64(info.st_dev), quint64(info.st_ino)};
}

class TPosixOutputFile final : public TOutputFile
{
public:
    explicit TPosixOutputFile(int fd) : iFd(fd) {}

    ~TPosixOutputFile() override
    {
        if (iFd >= 0)
            ::close(iFd);
    }

    TPosixOutputFile(const TPosixOutputFile &) = delete;
    TPosixOutputFile &operator=(const TPosixOutputFile &) = delete;

    bool Write(const char *data, qint64 length, QString *sReason) override
    {
        iWrittenBeforeFailure = 0;
        if (iFd < 0) {
            SetReason(sReason, ErrnoText(EBADF));
            return false;
        }
        // One call for the whole piece when the system takes it; a partial write goes on
        // with the rest, an interrupted one is repeated.
        constexpr qint64 kMostPerCall = qint64(1) << 30;
        qint64 done = 0;
        while (done < length) {
            const ssize_t now =
                ::write(iFd, data + done, size_t(std::min(length - done, kMostPerCall)));
            if (now < 0 && errno == EINTR)
                continue;
            if (now <= 0) {
                SetReason(sReason, ErrnoText(now < 0 ? errno : EIO));
                iWrittenBeforeFailure = done;
                return false;
            }
            done += now;
        }
        return true;
    }

    qint64 WrittenBeforeFailure() const override { return iWrittenBeforeFailure; }

    bool Reserve(qint64 length, QString *sReason) override
    {
        if (length <= 0)
            return true;
        int error = 0;
        do
            error = ::posix_fallocate(iFd, 0, off_t(length));
        while (error == EINTR);
        if (error != 0) {
            // A file system that cannot reserve says so plainly.
            SetReason(sReason, error == EOPNOTSUPP || error == EINVAL
                                   ? QStringLiteral("This file system cannot reserve space (%1)")
                                         .arg(ErrnoText(error))
                                   : ErrnoText(error));
            return false;
        }
        return true;
    }

    bool ReserveWithoutWriting(qint64 length, QString *sReason) override
    {
#ifdef __linux__
        int result = 0;
        do
            result = length > 0 ? ::fallocate(iFd, 0, 0, off_t(length)) : 0;
        while (result != 0 && errno == EINTR);
        if (result == 0)
            return true;
        const int error = errno;
        SetReason(sReason, error == EOPNOTSUPP
                               ? QStringLiteral("This file system cannot reserve space without "
                                                "writing (%1)")
                                     .arg(ErrnoText(error))
                               : ErrnoText(error));
        return false;
#else
        return Reserve(length, sReason);
#endif
    }

    bool SetLength(qint64 length, QString *sReason) override
    {
        int result = 0;
        do
            result = ::ftruncate(iFd, off_t(std::max<qint64>(length, 0)));
        while (result != 0 && errno == EINTR);
        if (result != 0) {
            SetReason(sReason, ErrnoText(errno));
            return false;
        }
        return true;
    }

    bool Sync(QString *sReason) override
    {
        if (iFd < 0) {
            SetReason(sReason, ErrnoText(EBADF));
            return false;
        }
        return SyncDescriptor(iFd, sReason);
    }

    std::optional<TFileIdentity> Identity() const override
    {
        return iFd >= 0 ? IdentityOf(iFd) : std::nullopt;
    }

    bool Close(QString *sReason) override
    {
        if (iFd < 0) {
            SetReason(sReason, ErrnoText(EBADF));
            return false;
        }
        const int fd = iFd;
        iFd = -1;
        // The descriptor is gone after close() whatever it answers, so it is never repeated.
        if (::close(fd) != 0 && errno != EINTR) {
            SetReason(sReason, ErrnoText(errno));
            return false;
        }
        return true;
    }

private:
    int iFd;
    qint64 iWrittenBeforeFailure = 0;
};

// The bytes the system is given for sPath, or nothing when they would not name the path as
// written (a U+0000 would end it early; text the encoding cannot carry would change it).
std::optional<QByteArray> SystemPath(const QString &sPath)
{
    if (!IsPathTextCarried(sPath, TPathRules::Posix))
        return std::nullopt;
    return QFile::encodeName(sPath);
}

// The nearest folder of sPath (sPath itself or a parent) that exists, made absolute.
QString NearestExistingFolder(const QString &sPath)
{
    if (sPath.isEmpty() || !SystemPath(sPath))
        return QString();
    QString current = QDir::cleanPath(QFileInfo(sPath).absoluteFilePath());
    for (;;) {
        struct stat info;
        if (::stat(QFile::encodeName(current).constData(), &info) == 0 && S_ISDIR(info.st_mode))
            return current;
        const qsizetype slash = current.lastIndexOf(QLatin1Char('/'));
        if (slash < 0 || current == QLatin1String("/"))
            return QString();
        current = slash == 0 ? QStringLiteral("/") : current.left(slash);
    }
}

QString NotRegularReason()
{
    return QStringLiteral("Not a regular file");
}

bool StatFileSystem(const QByteArray &path, struct statvfs *info)
{
    int result = -1;
    do {
        result = ::statvfs(path.constData(), info);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

// Opens path (from the folder dir, or AT_FDCWD) for writing, creating it. O_NONBLOCK keeps the
// open of a named pipe from waiting; a name made exclusively (O_EXCL) is a new regular file and
// needs none.
int OpenForWriting(int dir, const QByteArray &path, int extraFlags)
{
    constexpr int kFlags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC;
    const int flags = kFlags | extraFlags | ((extraFlags & O_EXCL) != 0 ? 0 : O_NONBLOCK);
    int fd = -1;
    do {
        fd = ::openat(dir, path.constData(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// The open file is a regular file, and writes to it block as usual again; otherwise it is closed
// and the reason told.
int KeepRegular(int fd, QString *sReason)
{
    struct stat opened;
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        ::close(fd);
        SetReason(sReason, NotRegularReason());
        return -1;
    }
    // F_SETFL sets the changeable status flags anew, and O_NONBLOCK is the only one asked for,
    // so one call clears it.
    if (::fcntl(fd, F_SETFL, 0) != 0) {
        const int error = errno;
        ::close(fd);
        SetReason(sReason, ErrnoText(error));
        return -1;
    }
    return fd;
}

// TFileSystem::CreateNewOutputFile for path from the folder dir (or AT_FDCWD).
std::unique_ptr<TOutputFile> CreateNewAt(int dir, const QByteArray &path, QString *sReason,
                                         bool *bExists)
{
    // Exclusive creation fails on any entry at the name, a link too, without opening it.
    const int fd = OpenForWriting(dir, path, O_EXCL);
    if (fd >= 0)
        return std::make_unique<TPosixOutputFile>(fd);
    const int error = errno;
    if (error == EEXIST && bExists != nullptr)
        *bExists = true;
    SetReason(sReason, ErrnoText(error));
    return nullptr;
}

// The regular file open at fd for path (from the folder dir), emptied when path is its only
// name. A file with other names (hard links) keeps its bytes for them: path is taken from it and
// a new file made there. The descriptor to write, or -1 with the reason (fd closed).
int EmptyForThisName(int dir, const QByteArray &path, int fd, QString *sReason)
{
    for (int attempt = 0; attempt < 8; ++attempt) {
        struct stat opened;
        if (::fstat(fd, &opened) != 0) {
            const int error = errno;
            ::close(fd);
            SetReason(sReason, ErrnoText(error));
            return -1;
        }
        if (opened.st_nlink <= 1) {
            int result = 0;
            do
                result = ::ftruncate(fd, 0);
            while (result != 0 && errno == EINTR);
            if (result == 0)
                return fd;
            const int error = errno;
            ::close(fd);
            SetReason(sReason, ErrnoText(error));
            return -1;
        }
        ::close(fd);
        if (::unlinkat(dir, path.constData(), 0) != 0 && errno != ENOENT) {
            SetReason(sReason, ErrnoText(errno));
            return -1;
        }
        // A new file made exclusively has this one name; a name taken again in between is
        // looked at as before.
        fd = OpenForWriting(dir, path, O_EXCL);
        if (fd >= 0)
            return fd;
        if (errno != EEXIST || (fd = OpenForWriting(dir, path, 0)) < 0) {
            SetReason(sReason, ErrnoText(errno));
            return -1;
        }
        fd = KeepRegular(fd, sReason);
        if (fd < 0)
            return -1;
    }
    ::close(fd);
    SetReason(sReason, ErrnoText(EBUSY));
    return -1;
}

// TFileSystem::CreateOutputFile for path from the folder dir (or AT_FDCWD).
std::unique_ptr<TOutputFile> CreateAt(int dir, const QByteArray &path, QString *sReason)
{
    // Most names are new: made exclusively, the file is a new regular file and nothing more
    // needs looking at.
    int fd = OpenForWriting(dir, path, O_EXCL);
    if (fd >= 0)
        return std::make_unique<TPosixOutputFile>(fd);
    if (errno != EEXIST) {
        SetReason(sReason, ErrnoText(errno));
        return nullptr;
    }
    // Only a regular file (or a link, replaced below) is emptied; anything else at the name
    // (a named pipe, a device, a socket, a folder) is left untouched and never opened, so
    // that neither the open nor a write can wait on another process.
    struct stat existing;
    if (::fstatat(dir, path.constData(), &existing, AT_SYMLINK_NOFOLLOW) == 0 &&
        !S_ISREG(existing.st_mode) && !S_ISLNK(existing.st_mode)) {
        SetReason(sReason, NotRegularReason());
        return nullptr;
    }
    fd = OpenForWriting(dir, path, 0);
    int error = fd < 0 ? errno : 0;
    // A symbolic link at the path: the link itself goes, a new file takes its place and the
    // link's target is never opened. A link that comes back in between is removed again.
    for (int attempt = 0; fd < 0 && error == ELOOP && attempt < 8; ++attempt) {
        struct stat info;
        if (::fstatat(dir, path.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISLNK(info.st_mode))
            break;
        if (::unlinkat(dir, path.constData(), 0) != 0 && errno != ENOENT) {
            error = errno;
            break;
        }
        fd = OpenForWriting(dir, path, O_EXCL);
        if (fd < 0 && errno == EEXIST)
            fd = OpenForWriting(dir, path, 0);
        error = fd < 0 ? errno : 0;
    }
    if (fd < 0) {
        SetReason(sReason, ErrnoText(error));
        return nullptr;
    }
    // Something else may have taken the name since it was looked at.
    fd = KeepRegular(fd, sReason);
    if (fd < 0)
        return nullptr;
    fd = EmptyForThisName(dir, path, fd, sReason);
    if (fd < 0)
        return nullptr;
    return std::make_unique<TPosixOutputFile>(fd);
}

#ifdef PLENWICK_IO_URING

// A thread's io_uring for making many small files at once: the opens of a batch in one call to
// the system, then each file's write of all its bytes, a look at which file it is and its close,
// linked, in one more.
class TFileRing
{
public:
    // The calling thread's ring, set up on first use; nullptr where the system has none to give.
    static TFileRing *OfThisThread()
    {
        thread_local TFileRing ring;
        if (!ring.bTried) {
            ring.bTried = true;
            ring.bUsable = ring.Start();
        }
        return ring.bUsable && !ring.bBroken ? &ring : nullptr;
    }

    ~TFileRing()
    {
        if (bOpen)
            io_uring_queue_exit(&aRing);
    }
    TFileRing(const TFileRing &) = delete;
    TFileRing &operator=(const TFileRing &) = delete;

    // Makes the files named from the folder dir, a batch at a time.
    void Make(int dir, std::span<const TNewFile> files, std::span<const QByteArray> names,
              std::span<TNewFileResult> results)
    {
        for (size_t from = 0; from < files.size(); from += kSlots) {
            const size_t count = std::min<size_t>(kSlots, files.size() - from);
            MakeBatch(dir, files.subspan(from, count), names.subspan(from, count),
                      results.subspan(from, count));
        }
    }

private:
    // Files a batch takes: a chain of three operations each fits the ring.
    static constexpr unsigned kSlots = 64;

    TFileRing() = default;

    bool Start()
    {
        // Only this thread submits, and completions are had when it asks for them; a system
        // without those flags sets the ring up without them.
        struct io_uring_params params = {};
        params.flags = IORING_SETUP_SINGLE_ISSUER | IORING_SETUP_DEFER_TASKRUN;
        int result = io_uring_queue_init_params(kSlots * 4, &aRing, &params);
        if (result == -EINVAL) {
            params = {};
            result = io_uring_queue_init_params(kSlots * 4, &aRing, &params);
        }
        if (result < 0)
            return false;
        bOpen = true;
        return true;
    }

    // Where each operation of a file stands; what the system answered.
    struct TFileOps
    {
        int iOpen = 0;
        int iWrite = 0;
        int iStat = 0;
        int iClose = 0;
        struct statx aStat = {};
    };

    enum TOp : quint64
    {
        kWrite,
        kStat,
        kClose,
        kOps
    };

    // The files are opened as plain descriptors, all at once, and then each is written, looked
    // at and closed by a linked chain of its own. A close of the ring's own file table never
    // flushes the file (a file system that reports its errors at close, FUSE or NFS, would have
    // them lost there); a plain descriptor's close does, and tells what the flush answered.
    void MakeBatch(int dir, std::span<const TNewFile> files, std::span<const QByteArray> names,
                   std::span<TNewFileResult> results)
    {
        std::vector<TFileOps> ops(files.size());
        for (size_t slot = 0; slot < files.size(); ++slot) {
            struct io_uring_sqe *sqe = io_uring_get_sqe(&aRing);
            io_uring_prep_openat(sqe, dir, names[slot].constData(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            io_uring_sqe_set_data64(sqe, quint64(slot));
        }
        if (!Complete(unsigned(files.size()),
                      [&ops](quint64 data, int result) { ops[size_t(data)].iOpen = result; })) {
            for (size_t slot = 0; slot < files.size(); ++slot) {
                if (ops[slot].iOpen > 0)
                    ::close(ops[slot].iOpen);
                results[slot] = {.sReason = ErrnoText(EIO)};
            }
            return;
        }
        unsigned chained = 0;
        for (size_t slot = 0; slot < files.size(); ++slot) {
            TFileOps &file = ops[slot];
            if (file.iOpen < 0)
                continue;
            struct io_uring_sqe *sqe = io_uring_get_sqe(&aRing);
            io_uring_prep_write(sqe, file.iOpen, files[slot].pData, unsigned(files[slot].iLength),
                                0);
            sqe->flags |= IOSQE_IO_LINK;
            io_uring_sqe_set_data64(sqe, quint64(slot) * kOps + kWrite);
            // Which file was made, only when asked: a look costs about as much as the write.
            if (files[slot].bIdentify) {
                sqe = io_uring_get_sqe(&aRing);
                io_uring_prep_statx(sqe, file.iOpen, "", AT_EMPTY_PATH, STATX_INO, &file.aStat);
                sqe->flags |= IOSQE_IO_HARDLINK;
                io_uring_sqe_set_data64(sqe, quint64(slot) * kOps + kStat);
                ++chained;
            }
            sqe = io_uring_get_sqe(&aRing);
            io_uring_prep_close(sqe, file.iOpen);
            io_uring_sqe_set_data64(sqe, quint64(slot) * kOps + kClose);
            chained += 2;
        }
        const bool completed = Complete(chained, [&ops](quint64 data, int result) {
            TFileOps &file = ops[size_t(data / kOps)];
            (data % kOps == kWrite  ? file.iWrite
             : data % kOps == kStat ? file.iStat
                                    : file.iClose) = result;
        });
        for (size_t slot = 0; slot < files.size(); ++slot) {
            if (!completed && ops[slot].iOpen >= 0) {
                ::close(ops[slot].iOpen);
                results[slot] = {.bCreated = true, .sReason = ErrnoText(EIO)};
                continue;
            }
            Settle(files[slot], ops[slot], results[slot]);
        }
    }

    // Tells how a file went; a write cut short (or failed) ends its chain with the file still
    // open: the rest is written, one call at a time, and the file closed.
    void Settle(const TNewFile &file, const TFileOps &ops, TNewFileResult &result)
    {
        result = {};
        if (ops.iOpen < 0) {
            result.iState = ops.iOpen == -EEXIST ? TNewFileResult::TState::Exists
                                                 : TNewFileResult::TState::Failed;
            result.sReason = ErrnoText(-ops.iOpen);
            return;
        }
        const int fd = ops.iOpen;
        result.bCreated = true;
        qint64 done = std::max(ops.iWrite, 0);
        int error = ops.iWrite < 0 ? -ops.iWrite : 0;
        int closed = ops.iClose;
        if (done < file.iLength || error != 0) {
            while (error == 0 && done < file.iLength) {
                int written = 0;
                RunOne(
                    [&](struct io_uring_sqe *sqe) {
                        io_uring_prep_write(sqe, fd, file.pData + done,
                                            unsigned(file.iLength - done), quint64(done));
                    },
                    &written);
                if (written == -EINTR || written == -EAGAIN)
                    continue;
                if (written <= 0)
                    error = written < 0 ? -written : EIO;
                else
                    done += written;
            }
        }
        // A chain cut short left the file open.
        if (closed == -ECANCELED)
            RunOne([fd](struct io_uring_sqe *sqe) { io_uring_prep_close(sqe, fd); }, &closed);
        result.iWritten = done;
        if (error != 0) {
            result.sReason = ErrnoText(error);
            return;
        }
        if (closed < 0) {
            result.sReason = ErrnoText(-closed);
            return;
        }
        if (file.bIdentify && ops.iStat == 0 && (ops.aStat.stx_mask & STATX_INO) != 0)
            result.aIdentity =
                TFileIdentity{quint64(makedev(ops.aStat.stx_dev_major, ops.aStat.stx_dev_minor)),
                              quint64(ops.aStat.stx_ino)};
        result.iState = TNewFileResult::TState::Written;
    }

    // One operation, prepared by prepare, and what the system answered.
    template <typename TPrepare> void RunOne(const TPrepare &prepare, int *answer)
    {
        // Called with nothing else in the ring: there is room for it.
        struct io_uring_sqe *sqe = io_uring_get_sqe(&aRing);
        prepare(sqe);
        io_uring_sqe_set_data64(sqe, 0);
        if (!Complete(1, [answer](quint64, int result) { *answer = result; }))
            *answer = -EIO;
    }

    // Submits what is prepared and takes count completions, each given to take; false when the
    // ring failed (it is used no more).
    template <typename TTake> bool Complete(unsigned count, const TTake &take)
    {
        unsigned taken = 0;
        for (;;) {
            struct io_uring_cqe *cqe = nullptr;
            while (taken < count && io_uring_peek_cqe(&aRing, &cqe) == 0) {
                take(io_uring_cqe_get_data64(cqe), cqe->res);
                io_uring_cqe_seen(&aRing, cqe);
                ++taken;
            }
            if (taken == count && io_uring_sq_ready(&aRing) == 0)
                return true;
            // One call submits what waits and sleeps until the rest have completed.
            const int result = io_uring_submit_and_wait(&aRing, count - taken);
            if (result < 0 && result != -EINTR && result != -EAGAIN && result != -EBUSY &&
                result != -ETIME) {
                bBroken = true;
                return false;
            }
        }
    }

    struct io_uring aRing = {};
    bool bTried = false;
    bool bUsable = false;
    bool bOpen = false;
    bool bBroken = false;
};

#endif // PLENWICK_IO_URING

// The longest file made in one write of a batch.
[[maybe_unused]] constexpr qint64 kMostTogether = qint64(1) << 30;

// A folder is held only to name files from it and to ask its file system: where the system can,
// without the right to read it.
#ifdef O_PATH
constexpr int kHoldFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kHoldFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// A folder held by a descriptor of its own: its files are opened from it, and its file system
// is asked through it.
class TPosixFolder final : public TFolder
{
public:
    explicit TPosixFolder(int fd) : iFd(fd) {}
    ~TPosixFolder() override { ::close(iFd); }
    TPosixFolder(const TPosixFolder &) = delete;
    TPosixFolder &operator=(const TPosixFolder &) = delete;

    std::unique_ptr<TOutputFile> CreateOutputFile(const QString &sName, QString *sReason) override
    {
        const std::optional<QByteArray> name = NameInFolder(sName, sReason);
        return name ? CreateAt(iFd, *name, sReason) : nullptr;
    }

    std::unique_ptr<TOutputFile> CreateNewOutputFile(const QString &sName, QString *sReason,
                                                     bool *bExists) override
    {
        if (bExists != nullptr)
            *bExists = false;
        const std::optional<QByteArray> name = NameInFolder(sName, sReason);
        return name ? CreateNewAt(iFd, *name, sReason, bExists) : nullptr;
    }

#ifdef PLENWICK_IO_URING
    void MakeNewFiles(std::span<const TNewFile> files, std::span<TNewFileResult> results) override
    {
        TFileRing *ring = TFileRing::OfThisThread();
        if (ring == nullptr || results.size() < files.size()) {
            TFolder::MakeNewFiles(files, results);
            return;
        }
        // Names that cannot be had here, and lengths beyond one write, go the usual way.
        std::vector<QByteArray> names;
        names.reserve(files.size());
        for (const TNewFile &file : files) {
            QString ignored;
            // The caller's text, read where it is.
            const QString text = QString::fromRawData(file.sName.data(), file.sName.size());
            std::optional<QByteArray> name = NameInFolder(text, &ignored);
            if (!name || file.iLength < 0 || file.iLength > kMostTogether) {
                TFolder::MakeNewFiles(files, results);
                return;
            }
            names.push_back(std::move(*name));
        }
        ring->Make(iFd, files, names, results);
    }
#endif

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
            SetReason(sReason, ErrnoText(EINVAL));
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
                                                : ErrnoText(error));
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
            SetReason(sReason, ErrnoText(EINVAL));
            return false;
        }
        int fd = -1;
        do {
            fd = ::openat(iFd, below->constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            SetReason(sReason, ErrnoText(errno));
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
            SetReason(sReason, ErrnoText(errno));
            return false;
        }
        const bool synced = ::syncfs(fd) == 0;
        if (!synced)
            SetReason(sReason, ErrnoText(errno));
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
            SetReason(sReason, ErrnoText(EINVAL));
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
                                   .arg(ErrnoText(ENOTDIR)));
            return nullptr;
        }
        if (fd == iFd) {
            do {
                fd = ::openat(iFd, ".", kHoldFolderFlags);
            } while (fd < 0 && errno == EINTR);
            error = fd < 0 ? errno : 0;
        }
        if (fd < 0) {
            SetReason(sReason, ErrnoText(error));
            return nullptr;
        }
        return std::make_unique<TPosixFolder>(fd);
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
            SetReason(sReason, ErrnoText(EINVAL));
        return name;
    }

    int iFd;
};

class TPosixFileSystem final : public TFileSystem
{
public:
#ifdef PLENWICK_IO_URING
    bool MakesFilesTogether() override
    {
        return TFileRing::OfThisThread() != nullptr;
    }
#endif

    std::unique_ptr<TOutputFile> CreateNewOutputFile(const QString &sPath, QString *sReason,
                                                     bool *bExists) override
    {
        if (bExists != nullptr)
            *bExists = false;
        const std::optional<QByteArray> systemPath = SystemPath(sPath);
        if (!systemPath) {
            SetReason(sReason, ErrnoText(EINVAL));
            return nullptr;
        }
        return CreateNewAt(AT_FDCWD, *systemPath, sReason, bExists);
    }

    std::unique_ptr<TOutputFile> CreateOutputFile(const QString &sPath, QString *sReason) override
    {
        const std::optional<QByteArray> systemPath = SystemPath(sPath);
        if (!systemPath) {
            SetReason(sReason, ErrnoText(EINVAL));
            return nullptr;
        }
        return CreateAt(AT_FDCWD, *systemPath, sReason);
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
        return std::make_unique<TPosixFolder>(fd);
    }

    // Reading files and replacing them whole: file_system_posix_read.cpp and
    // file_system_posix_replace.cpp.
    TOpenedInput OpenInputFile(const QString &sPath) override
    {
        return PosixOpenInputFile(sPath);
    }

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

    qint64 FreeSpaceOfDrive(int) override
    {
        return -1;
    }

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
            SetReason(sReason, ErrnoText(ENOENT));
            return false;
        }
        if (!SystemPath(sFolder)) {
            SetReason(sReason, ErrnoText(EINVAL));
            return false;
        }
        // Every level as written, from the outermost down, so that the folder the files are
        // then opened in is the one made ("x/../y" makes x, then finds x/.., then makes y). The
        // first level that can neither be found as a folder nor be made ends the walk.
        qsizetype from = 0;
        for (;;) {
            const qsizetype slash = sFolder.indexOf(QLatin1Char('/'), from);
            const bool last = slash < 0;
            const QString level = last ? sFolder : sFolder.left(slash);
            const bool emptyPart = last ? from == sFolder.size() : slash == from;
            if (!emptyPart && !FolderExists(level)) {
                const QByteArray name = QFile::encodeName(level);
                if (::mkdir(name.constData(), 0777) != 0) {
                    const int error = errno;
                    if (!(error == EEXIST && FolderExists(level))) {
                        SetReason(sReason, ErrnoText(error == EEXIST ? ENOTDIR : error));
                        return false;
                    }
                }
            }
            if (last)
                break;
            from = slash + 1;
        }
        if (FolderExists(sFolder))
            return true;
        SetReason(sReason, ErrnoText(ENOTDIR));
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

    bool FolderWritable(const QString &sFolder) override
    {
        // Making a file in a folder takes the right to write to it and to pass through it.
        if (!FolderExists(sFolder))
            return false;
        return ::faccessat(AT_FDCWD, QFile::encodeName(sFolder).constData(), W_OK | X_OK,
                           AT_EACCESS) == 0;
    }
};

} // namespace

bool IsNoRoomReason(const QString &sReason)
{
    return sReason == ErrnoText(ENOSPC) || sReason == ErrnoText(EDQUOT);
}

TFileSystem &SystemFileSystem()
{
    static TPosixFileSystem system;
    return system;
}

#endif
