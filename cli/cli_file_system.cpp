#include "cli/cli_file_system.h"

#include <QFile>
#include <cerrno>
#include <limits>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/statvfs.h>
#include <system_error>
#include <unistd.h>
#endif

#ifdef Q_OS_UNIX
namespace {

QString ErrnoText(int error)
{
    return QString::fromStdString(std::generic_category().message(error));
}

class TCliOutputFile final : public TOutputFile
{
public:
    explicit TCliOutputFile(int fd) : iFd(fd) {}
    ~TCliOutputFile() override
    {
        if (iFd >= 0)
            ::close(iFd);
    }
    TCliOutputFile(const TCliOutputFile &) = delete;
    TCliOutputFile &operator=(const TCliOutputFile &) = delete;

    bool Write(const char *data, qint64 length, QString *sReason) override
    {
        // A partial write goes on with the rest; an interrupted one is repeated.
        constexpr qint64 kMostPerCall = qint64(1) << 30;
        while (length > 0) {
            const ssize_t done = ::write(iFd, data, size_t(qMin(length, kMostPerCall)));
            if (done < 0 && errno == EINTR)
                continue;
            if (done <= 0) {
                if (sReason != nullptr)
                    *sReason = ErrnoText(done < 0 ? errno : EIO);
                return false;
            }
            data += done;
            length -= done;
        }
        return true;
    }

    bool Close(QString *sReason) override
    {
        const int fd = iFd;
        iFd = -1;
        // The descriptor is gone after close() whatever it answers; it is never repeated.
        if (::close(fd) != 0 && errno != EINTR) {
            if (sReason != nullptr)
                *sReason = ErrnoText(errno);
            return false;
        }
        return true;
    }

private:
    int iFd;
};

} // namespace
#endif

TCliFileSystem::TCliFileSystem(TFileSystem &system) : aSystem(system) {}

std::unique_ptr<TOutputFile> TCliFileSystem::CreateOutputFile(const QString &sPath,
                                                              QString *sReason)
{
#ifdef Q_OS_UNIX
    // The common case in the fewest calls: a new or existing regular file. O_NOFOLLOW refuses
    // a symbolic link and O_NONBLOCK keeps a named pipe from blocking the open; both, and every
    // other failure, are left to the system's services, which replace a link without following
    // it and tell the reason.
    const QByteArray name = QFile::encodeName(sPath);
    int fd = -1;
    do {
        fd = ::open(name.constData(),
                    O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) {
        // Writes block as usual: F_SETFL sets every status flag anew, and O_NONBLOCK was the
        // only one asked for.
        if (::fcntl(fd, F_SETFL, 0) == 0)
            return std::make_unique<TCliOutputFile>(fd);
        ::close(fd);
    }
#endif
    return aSystem.CreateOutputFile(sPath, sReason);
}

qint64 TCliFileSystem::FreeSpaceOfFolder(const QString &sFolder)
{
#ifdef Q_OS_UNIX
    if (sFolder != sLastFolder) {
        sLastFolder = sFolder;
        aLastFolderName = QFile::encodeName(sFolder);
    }
    struct statvfs info;
    int result = -1;
    do {
        result = ::statvfs(aLastFolderName.constData(), &info);
    } while (result != 0 && errno == EINTR);
    if (result == 0) {
        const quint64 blocks = quint64(info.f_bavail);
        const quint64 blockSize = quint64(info.f_frsize != 0 ? info.f_frsize : info.f_bsize);
        constexpr quint64 kMax = quint64(std::numeric_limits<qint64>::max());
        if (blockSize != 0 && blocks > kMax / blockSize)
            return std::numeric_limits<qint64>::max();
        return qint64(blocks * blockSize);
    }
#endif
    return aSystem.FreeSpaceOfFolder(sFolder);
}

qint64 TCliFileSystem::FreeSpaceOfDrive(int driveNumber)
{
    return aSystem.FreeSpaceOfDrive(driveNumber);
}

QString TCliFileSystem::MountPoint(const QString &sPath)
{
    return aSystem.MountPoint(sPath);
}

bool TCliFileSystem::MakePath(const QString &sFolder)
{
    return aSystem.MakePath(sFolder);
}

bool TCliFileSystem::FolderExists(const QString &sPath)
{
    return aSystem.FolderExists(sPath);
}
