/*
 * Judges whether a file on disk holds exactly the bytes expected of it, and puts into words what
 * stands at a path. The check compares the file piece by piece with what a callback makes for the
 * same offsets, so neither side is ever held whole in memory. The verdict starts as NotWhole and
 * changes only when a stop is asked for or the end is reached with every byte equal.
 */
#include "engine/kept_file.h"

#include "engine/generation_job.h"
#include "engine/verify.h"

#include <QFile>
#include <QFileInfo>
#include <cstring>
#include <memory>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Bytes read and compared at once.
constexpr qint64 kReadLength = qint64(1) << 20;

QString RegularFileText(qint64 size)
{
    return QStringLiteral("a regular file of %1 bytes").arg(size);
}

// Opens the file at sPath for reading when a regular file of iLength bytes stands there itself:
// a link is not followed and a named pipe never waited on.
bool OpenRegularOfLength(QFile &file, const QString &sPath, qint64 iLength)
{
#ifdef Q_OS_UNIX
    int fd = -1;
    do {
        // O_NOFOLLOW makes the open fail when the last part of the path is a link, and O_NONBLOCK
        // lets it return at once on a named pipe without a writer.
        fd = ::open(QFile::encodeName(sPath).constData(),
                    O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    struct stat info;
    // Type and size are asked of the open descriptor, not of the path, so they belong to the very
    // file that is read even if its name goes to another one meanwhile.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size != iLength ||
        !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
#else
    const QFileInfo info(sPath);
    if (info.isSymLink() || !info.isFile() || info.size() != iLength)
        return false;
    file.setFileName(sPath);
    return file.open(QIODevice::ReadOnly) && file.size() == iLength;
#endif
}

} // namespace

QString WhatIsAt(const QString &sPath)
{
#ifdef Q_OS_UNIX
    struct stat info;
    if (::lstat(QFile::encodeName(sPath).constData(), &info) != 0)
        return {};
    if (S_ISREG(info.st_mode))
        return RegularFileText(qint64(info.st_size));
    if (S_ISDIR(info.st_mode))
        return QStringLiteral("a folder");
    if (S_ISLNK(info.st_mode))
        return QStringLiteral("a symbolic link");
    if (S_ISFIFO(info.st_mode))
        return QStringLiteral("a named pipe");
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode))
        return QStringLiteral("a device");
    if (S_ISSOCK(info.st_mode))
        return QStringLiteral("a socket");
    return QStringLiteral("something");
#else
    const QFileInfo info(sPath);
    // The link comes first, since the questions below follow it: a link to a folder would be told
    // as a folder, a dangling one as nothing.
    if (info.isSymLink())
        return QStringLiteral("a symbolic link");
    if (!info.exists())
        return {};
    if (info.isDir())
        return QStringLiteral("a folder");
    if (info.isFile())
        return RegularFileText(info.size());
    return QStringLiteral("something");
#endif
}

TKeptCheck CheckKeptFile(const QString &sPath, qint64 iLength, const TFileBytes &content,
                         std::optional<THashKind> kind, const std::function<bool()> &goOn)
{
    TKeptCheck check;
    QFile file;
    if (!content || !OpenRegularOfLength(file, sPath, iLength))
        return check;
    std::optional<TStreamHash> hash;
    if (kind)
        hash.emplace(*kind);
    const auto found = std::make_unique_for_overwrite<char[]>(size_t(kReadLength));
    const auto wanted = std::make_unique_for_overwrite<char[]>(size_t(kReadLength));
    // Read to the end: bytes past the length (the file grew since it was looked at) are not
    // the file's.
    for (qint64 offset = 0;;) {
        // An empty goOn means no stop. With full reads, a file of 2.5 MiB asks four times: before
        // the three pieces and before the read that finds the end.
        if (goOn && !goOn()) {
            check.iVerdict = TKeptVerdict::Stopped;
            return check;
        }
        const qint64 got = file.read(found.get(), kReadLength);
        if (got < 0 || offset + got > iLength)
            return check;
        if (got == 0) {
            if (offset != iLength)
                return check;
            break;
        }
        // A read may give less than asked for, so only got bytes are made and compared.
        content(offset, wanted.get(), got);
        if (std::memcmp(found.get(), wanted.get(), size_t(got)) != 0)
            return check;
        if (hash)
            hash->Add(found.get(), got);
        offset += got;
    }
    check.iVerdict = TKeptVerdict::Whole;
    if (hash)
        check.aHex = hash->FinishHex();
    return check;
}

TKeptCheck CheckKeptJobFile(const TGenerationJob &job, const TJobSettings &settings,
                            std::optional<THashKind> kind, const std::function<bool()> &goOn)
{
    // A negative length counts as 0, so only an empty file can then be whole.
    const qint64 length = std::max<qint64>(job.iFileLength, 0);
    return CheckKeptFile(job.sDirectoryToWriteTo + job.sCurrentFolder + job.sCurrentFileName,
                         length, JobFileContent(settings, job.iCurrentFileIndex, length), kind,
                         goOn);
}
