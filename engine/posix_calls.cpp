#include <QtGlobal>

#ifndef Q_OS_WIN

#include "engine/paths.h"
#include "engine/posix_calls.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <system_error>
#include <unistd.h>

QString ErrnoReason(int error)
{
    return QString::fromStdString(std::generic_category().message(error));
}

void SetReason(QString *sReason, const QString &text)
{
    if (sReason != nullptr)
        *sReason = text;
}

qint64 BlockBytes(quint64 blocks, const struct statvfs &info)
{
    const quint64 blockSize = quint64(info.f_frsize != 0 ? info.f_frsize : info.f_bsize);
    constexpr quint64 kMax = quint64(std::numeric_limits<qint64>::max());
    if (blockSize != 0 && blocks > kMax / blockSize)
        return std::numeric_limits<qint64>::max();
    return qint64(blocks * blockSize);
}

bool SyncDescriptor(int fd, QString *sReason)
{
    int result = 0;
    do
        result = ::fsync(fd);
    while (result != 0 && errno == EINTR);
    if (result != 0) {
        SetReason(sReason, ErrnoReason(errno));
        return false;
    }
    return true;
}

bool CloseChecked(int fd, QString *sReason)
{
    if (::close(fd) != 0 && errno != EINTR) {
        SetReason(sReason, ErrnoReason(errno));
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

std::optional<QByteArray> SystemPath(const QString &sPath)
{
    if (!IsPathTextCarried(sPath, TPathRules::Posix))
        return std::nullopt;
    return QFile::encodeName(sPath);
}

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

int OpenAt(int dir, const char *path, int flags)
{
    int fd = -1;
    do {
        fd = ::openat(dir, path, flags, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

#endif
