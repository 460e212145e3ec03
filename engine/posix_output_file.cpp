#include <QtGlobal>

#ifndef Q_OS_WIN

#include "engine/direct_output_file.h"
#include "engine/posix_calls.h"
#include "engine/posix_output_file.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

TPosixOutputFile::~TPosixOutputFile()
{
    if (iFd >= 0)
        ::close(iFd);
}

bool TPosixOutputFile::Write(const char *data, qint64 length, QString *sReason)
{
    iWrittenBeforeFailure = 0;
    if (iFd < 0) {
        SetReason(sReason, ErrnoReason(EBADF));
        return false;
    }
    return WriteAll(data, length, sReason);
}

bool TPosixOutputFile::WriteAll(const char *data, qint64 length, QString *sReason)
{
    // One call for the whole piece when the system takes it; a partial write goes on with the
    // rest, an interrupted one is repeated.
    constexpr qint64 kMostPerCall = qint64(1) << 30;
    qint64 done = 0;
    while (done < length) {
        const ssize_t now =
            ::write(iFd, data + done, size_t(std::min(length - done, kMostPerCall)));
        if (now < 0 && errno == EINTR)
            continue;
        if (now <= 0) {
            SetReason(sReason, ErrnoReason(now < 0 ? errno : EIO));
            iWrittenBeforeFailure = done;
            return false;
        }
        done += now;
    }
    return true;
}

bool TPosixOutputFile::Reserve(qint64 length, QString *sReason)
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
                                     .arg(ErrnoReason(error))
                               : ErrnoReason(error));
        return false;
    }
    return true;
}

bool TPosixOutputFile::ReserveWithoutWriting(qint64 length, QString *sReason)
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
                                 .arg(ErrnoReason(error))
                           : ErrnoReason(error));
    return false;
#else
    return Reserve(length, sReason);
#endif
}

bool TPosixOutputFile::SetLength(qint64 length, QString *sReason)
{
    int result = 0;
    do
        result = ::ftruncate(iFd, off_t(std::max<qint64>(length, 0)));
    while (result != 0 && errno == EINTR);
    if (result != 0) {
        SetReason(sReason, ErrnoReason(errno));
        return false;
    }
    return true;
}

bool TPosixOutputFile::Sync(QString *sReason)
{
    if (iFd < 0) {
        SetReason(sReason, ErrnoReason(EBADF));
        return false;
    }
    return SyncDescriptor(iFd, sReason);
}

std::optional<TFileIdentity> TPosixOutputFile::Identity() const
{
    return iFd >= 0 ? IdentityOf(iFd) : std::nullopt;
}

bool TPosixOutputFile::Close(QString *sReason)
{
    if (iFd < 0) {
        SetReason(sReason, ErrnoReason(EBADF));
        return false;
    }
    const int fd = iFd;
    iFd = -1;
    // The descriptor is gone after close() whatever it answers, so it is never repeated.
    return CloseChecked(fd, sReason);
}

namespace {

QString NotRegularReason()
{
    return QStringLiteral("Not a regular file");
}

// Opens path (from the folder dir, or AT_FDCWD) for writing, creating it. O_NONBLOCK keeps the
// open of a named pipe from waiting; a name made exclusively (O_EXCL) is a new regular file and
// needs none.
int OpenForWriting(int dir, const QByteArray &path, int extraFlags)
{
    constexpr int kFlags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC;
    const int flags = kFlags | extraFlags | ((extraFlags & O_EXCL) != 0 ? 0 : O_NONBLOCK);
    return OpenAt(dir, path.constData(), flags);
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
        SetReason(sReason, ErrnoReason(error));
        return -1;
    }
    return fd;
}

// Closes fd and tells error; -1.
int CloseWithReason(int fd, int error, QString *sReason)
{
    ::close(fd);
    SetReason(sReason, ErrnoReason(error));
    return -1;
}

// EmptyWhenOnlyName's answer for a file with other names.
constexpr int kHasOtherNames = -2;

// Empties the file open at fd when path is its only name: fd, or -1 with the reason (fd closed);
// kHasOtherNames when it has other names and is left as it is (fd closed).
int EmptyWhenOnlyName(int fd, QString *sReason)
{
    struct stat opened;
    if (::fstat(fd, &opened) != 0)
        return CloseWithReason(fd, errno, sReason);
    if (opened.st_nlink > 1) {
        ::close(fd);
        return kHasOtherNames;
    }
    int result = 0;
    do
        result = ::ftruncate(fd, 0);
    while (result != 0 && errno == EINTR);
    return result == 0 ? fd : CloseWithReason(fd, errno, sReason);
}

// The regular file open at fd for path (from the folder dir), emptied when path is its only
// name. A file with other names (hard links) keeps its bytes for them: path is taken from it and
// a new file made there. The descriptor to write, or -1 with the reason (fd closed).
int EmptyForThisName(int dir, const QByteArray &path, int fd, QString *sReason)
{
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int emptied = EmptyWhenOnlyName(fd, sReason);
        if (emptied != kHasOtherNames)
            return emptied;
        if (::unlinkat(dir, path.constData(), 0) != 0 && errno != ENOENT) {
            SetReason(sReason, ErrnoReason(errno));
            return -1;
        }
        // A new file made exclusively has this one name; a name taken again in between is
        // looked at as before.
        fd = OpenForWriting(dir, path, O_EXCL);
        if (fd >= 0)
            return fd;
        if (errno != EEXIST || (fd = OpenForWriting(dir, path, 0)) < 0) {
            SetReason(sReason, ErrnoReason(errno));
            return -1;
        }
        fd = KeepRegular(fd, sReason);
        if (fd < 0)
            return -1;
    }
    return CloseWithReason(fd, EBUSY, sReason);
}

// Opens the name at path anew for writing, where a symbolic link there is itself replaced: the
// link goes, a new file takes its place and the link's target is never opened. A link that comes
// back in between is removed again. The descriptor, or -1 with the reason.
int OpenReplacingLink(int dir, const QByteArray &path, QString *sReason)
{
    int fd = OpenForWriting(dir, path, 0);
    int error = fd < 0 ? errno : 0;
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
    if (fd < 0)
        SetReason(sReason, ErrnoReason(error));
    return fd;
}

// The file to write at fd, plain or with direct I/O; nullptr with the reason (fd closed).
std::unique_ptr<TOutputFile> OutputFileAt(int fd, bool bDirect, QString *sReason)
{
    if (bDirect)
        return DirectOutputFile(fd, sReason);
    return std::make_unique<TPosixOutputFile>(fd);
}

} // namespace

std::unique_ptr<TOutputFile> CreateNewAt(int dir, const QByteArray &path, bool bDirect,
                                         QString *sReason, bool *bExists)
{
    // Exclusive creation fails on any entry at the name, a link too, without opening it.
    const int fd = OpenForWriting(dir, path, O_EXCL);
    if (fd >= 0)
        return OutputFileAt(fd, bDirect, sReason);
    const int error = errno;
    if (error == EEXIST && bExists != nullptr)
        *bExists = true;
    SetReason(sReason, ErrnoReason(error));
    return nullptr;
}

std::unique_ptr<TOutputFile> CreateAt(int dir, const QByteArray &path, bool bDirect,
                                      QString *sReason)
{
    // Most names are new: made exclusively, the file is a new regular file and nothing more
    // needs looking at.
    int fd = OpenForWriting(dir, path, O_EXCL);
    if (fd >= 0)
        return OutputFileAt(fd, bDirect, sReason);
    if (errno != EEXIST) {
        SetReason(sReason, ErrnoReason(errno));
        return nullptr;
    }
    // Only a regular file (or a link, replaced) is emptied; anything else at the name (a named
    // pipe, a device, a socket, a folder) is left untouched and never opened, so that neither
    // the open nor a write can wait on another process.
    struct stat existing;
    if (::fstatat(dir, path.constData(), &existing, AT_SYMLINK_NOFOLLOW) == 0 &&
        !S_ISREG(existing.st_mode) && !S_ISLNK(existing.st_mode)) {
        SetReason(sReason, NotRegularReason());
        return nullptr;
    }
    fd = OpenReplacingLink(dir, path, sReason);
    // Something else may have taken the name since it was looked at.
    if (fd >= 0)
        fd = KeepRegular(fd, sReason);
    if (fd >= 0)
        fd = EmptyForThisName(dir, path, fd, sReason);
    return fd >= 0 ? OutputFileAt(fd, bDirect, sReason) : nullptr;
}

#endif
