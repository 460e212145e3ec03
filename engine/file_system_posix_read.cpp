#include <QtGlobal>

#ifndef Q_OS_WIN

#include "engine/file_system_posix_read.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <atomic>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

#ifdef Q_OS_LINUX
#include <linux/openat2.h>
#include <sys/syscall.h>
#endif

namespace {

QString ErrnoText(int error)
{
    return QString::fromStdString(std::generic_category().message(error));
}

QString NotRegularReason()
{
    return QStringLiteral("Not a regular file");
}

QString OutsideReason()
{
    return QStringLiteral(
        "a symbolic link on the name's path is absolute or leads out of the folder");
}

TOpenedInput NotOpened(TInputState state, const QString &sReason = QString())
{
    return {.iState = state, .sReason = sReason};
}

// A descriptor closed when it goes: one opened only to be read from or to find names below.
class TDescriptor
{
public:
    explicit TDescriptor(int fd = -1) : iFd(fd) {}
    TDescriptor(const TDescriptor &) = delete;
    TDescriptor &operator=(const TDescriptor &) = delete;
    TDescriptor(TDescriptor &&other) noexcept : iFd(std::exchange(other.iFd, -1)) {}
    TDescriptor &operator=(TDescriptor &&other) noexcept
    {
        std::swap(iFd, other.iFd);
        return *this;
    }
    ~TDescriptor()
    {
        // Nothing was written through it: its close has nothing to report.
        if (iFd >= 0)
            (void)::close(iFd);
    }

    int Fd() const { return iFd; }
    // Closes it now; false with errno set when the close failed.
    bool Close() { return ::close(std::exchange(iFd, -1)) == 0; }

private:
    int iFd;
};

// A regular file opened for reading.
class TPosixInputFile final : public TInputFile
{
public:
    explicit TPosixInputFile(TDescriptor fd) : aFd(std::move(fd)) {}

    qint64 Read(char *data, qint64 length, QString *sReason) override
    {
        for (;;) {
            const ssize_t got = ::read(aFd.Fd(), data, size_t(length));
            if (got >= 0)
                return qint64(got);
            if (errno != EINTR) {
                if (sReason != nullptr)
                    *sReason = ErrnoText(errno);
                return -1;
            }
        }
    }

    bool Close(QString *sReason) override
    {
        if (aFd.Close())
            return true;
        if (sReason != nullptr)
            *sReason = ErrnoText(errno);
        return false;
    }

private:
    TDescriptor aFd;
};

// Flags of a folder held only to find names below it.
#ifdef O_PATH
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif
// A file is opened without waiting: a FIFO put at its name would block the open until a writer
// came. What was opened is looked at before a byte is read.
constexpr int kFileFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// How a name that could not be opened with this errno went; at (below dir) is looked at again to
// tell a link to nothing from no entry at all.
TOpenedInput OpenFailure(int error, int dir, const QByteArray &at)
{
    if (error == ENOENT || error == ENOTDIR) {
        struct stat entry;
        if (::fstatat(dir, at.constData(), &entry, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(entry.st_mode))
            return NotOpened(TInputState::NotRegular, NotRegularReason());
        return NotOpened(TInputState::Missing);
    }
    if (error == EXDEV)
        return NotOpened(TInputState::Outside, OutsideReason());
    return NotOpened(TInputState::Failed, ErrnoText(error));
}

// The opened descriptor, kept when it is a regular file, made to block on reads again.
TOpenedInput KeepRegular(TDescriptor fd)
{
    struct stat opened;
    if (::fstat(fd.Fd(), &opened) != 0)
        return NotOpened(TInputState::Failed, ErrnoText(errno));
    if (!S_ISREG(opened.st_mode))
        return NotOpened(TInputState::NotRegular, NotRegularReason());
    // O_NONBLOCK is the only changeable status flag asked for, so clearing them all clears it.
    if (::fcntl(fd.Fd(), F_SETFL, 0) != 0)
        return NotOpened(TInputState::Failed, ErrnoText(errno));
    return {.iState = TInputState::Opened,
            .aFile = std::make_unique<TPosixInputFile>(std::move(fd))};
}

int OpenRetrying(int dir, const char *path, int flags)
{
    int fd = -1;
    do {
        fd = ::openat(dir, path, flags);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

#ifdef Q_OS_LINUX
// Set once the kernel is found to lack openat2 (before 5.6): names are then walked a part at a
// time.
std::atomic<bool> gWalkNames{false};

// Opens path below dir with openat2, never resolving outside it; nothing when the kernel lacks
// the call. -1 with errno set on a failure (EXDEV for a name that leads out of dir).
std::optional<int> OpenResolvingBeneath(int dir, const QByteArray &path, int flags)
{
    if (gWalkNames.load(std::memory_order_relaxed))
        return std::nullopt;
    struct open_how how = {};
    how.flags = quint64(flags);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    // EAGAIN: a rename or mount anywhere in the system while a ".." of the name was resolved
    // kept the kernel from making sure it stayed below dir; it may be asked again.
    long fd = -1;
    int eagain = 0;
    do {
        fd = ::syscall(SYS_openat2, dir, path.constData(), &how, sizeof how);
    } while (fd < 0 && (errno == EINTR || (errno == EAGAIN && ++eagain < 1000)));
    if (fd >= 0 || errno != ENOSYS)
        return int(fd);
    gWalkNames.store(true, std::memory_order_relaxed);
    return std::nullopt;
}
#endif

// Opens the folder part below at, following no link: -1 with errno set otherwise, EXDEV for a
// link, which may lead out.
int OpenPartFolder(int at, const QByteArray &part)
{
    const int next = OpenRetrying(at, part.constData(), kFolderFlags | O_NOFOLLOW);
    if (next >= 0)
        return next;
    const int error = errno;
    struct stat entry;
    const bool link =
        error == ELOOP ||
        (error == ENOTDIR && ::fstatat(at, part.constData(), &entry, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISLNK(entry.st_mode));
    errno = link ? EXDEV : error;
    return -1;
}

// Opens path below dir with these flags, never resolving outside dir: -1 with errno set
// otherwise (EXDEV for a name that leads out of it).
int OpenBeneath(int dir, const QByteArray &path, int flags)
{
#ifdef Q_OS_LINUX
    if (const std::optional<int> fd = OpenResolvingBeneath(dir, path, flags))
        return *fd;
#endif
    // A part at a time, following no link: a link on the way is refused as one that may lead out,
    // a link at the name itself is not a regular file.
    const QList<QByteArray> parts = path.split('/');
    TDescriptor held;
    int at = dir;
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        if (parts[i].isEmpty() || parts[i] == ".")
            continue;
        const int next = OpenPartFolder(at, parts[i]);
        if (next < 0)
            return -1;
        held = TDescriptor(next);
        at = next;
    }
    const int fd = OpenRetrying(at, parts.last().constData(), flags | O_NOFOLLOW);
    if (fd < 0 && errno == ELOOP)
        errno = ENOENT; // told by OpenFailure as the link at the name it is
    return fd;
}

// The parts of a name each shorter than the system takes in one path, split at slashes.
QList<QByteArray> PathPieces(const QByteArray &name)
{
    constexpr qsizetype kPiece = PATH_MAX / 2;
    QList<QByteArray> pieces;
    qsizetype from = 0;
    while (name.size() - from > kPiece) {
        const qsizetype cut = name.lastIndexOf('/', from + kPiece);
        if (cut <= from)
            break; // one part longer than a piece: the system tells it is too long
        pieces.push_back(name.mid(from, cut - from));
        from = cut + 1;
    }
    pieces.push_back(name.mid(from));
    return pieces;
}

// The folder the names are below, held open while they are read.
class TPosixInputFolder final : public TInputFolder
{
public:
    explicit TPosixInputFolder(const QString &sPath)
    {
        const QByteArray path = QFile::encodeName(sPath);
        const int fd = OpenRetrying(AT_FDCWD, path.constData(), kFolderFlags);
        if (fd >= 0)
            aFd = TDescriptor(fd);
        else
            aFailure = OpenFailure(errno == ENOTDIR ? ENOENT : errno, AT_FDCWD, path);
    }

    // Opens name below the folder, piece by piece where it is longer than one path.
    TOpenedInput OpenInputFile(const QString &sName) override
    {
        if (aFd.Fd() < 0)
            return NotOpened(aFailure.iState, aFailure.sReason);
        const QList<QByteArray> pieces = PathPieces(QFile::encodeName(sName));
        TDescriptor held;
        int at = aFd.Fd();
        for (qsizetype i = 0; i + 1 < pieces.size(); ++i) {
            const int next = OpenBeneath(at, pieces[i], kFolderFlags);
            if (next < 0)
                return OpenFailure(errno, at, pieces[i]);
            held = TDescriptor(next);
            at = next;
        }
        const int fd = OpenBeneath(at, pieces.last(), kFileFlags);
        if (fd < 0)
            return OpenFailure(errno, at, pieces.last());
        return KeepRegular(TDescriptor(fd));
    }

private:
    TDescriptor aFd;
    TOpenedInput aFailure{};
};

} // namespace

TOpenedInput PosixOpenInputFile(const QString &sPath)
{
    const QByteArray path = QFile::encodeName(sPath);
    const int fd = OpenRetrying(AT_FDCWD, path.constData(), kFileFlags);
    if (fd < 0)
        return OpenFailure(errno, AT_FDCWD, path);
    return KeepRegular(TDescriptor(fd));
}

std::unique_ptr<TInputFolder> PosixOpenInputFolder(const QString &sFolder)
{
    return std::make_unique<TPosixInputFolder>(sFolder);
}

#endif
