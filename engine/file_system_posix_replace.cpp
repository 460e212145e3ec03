#include <QtGlobal>

#ifndef Q_OS_WIN

#include "engine/file_system_posix_replace.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringList>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace {

QString ErrnoText(int error)
{
    return QString::fromStdString(std::generic_category().message(error));
}

// Sets the reason to the text of errno; false for the caller to return.
bool Failure(int error, QString *sReason)
{
    if (sReason != nullptr)
        *sReason = ErrnoText(error);
    return false;
}

// The file in the path's folder that takes the path's name when it is whole.
class TPosixReplacementFile final : public TReplacementFile
{
public:
    TPosixReplacementFile() = default;
    ~TPosixReplacementFile() override { Drop(); }
    TPosixReplacementFile(const TPosixReplacementFile &) = delete;
    TPosixReplacementFile &operator=(const TPosixReplacementFile &) = delete;

    bool Open(const QString &sPath, const QString &sTemporaryPrefix, QString *sReason)
    {
        const QFileInfo info(sPath);
        sShownPath = sPath;
        aName = QFile::encodeName(info.fileName());
        aPrefix = QFile::encodeName(sTemporaryPrefix);
        iFolder = ::open(QFile::encodeName(info.absolutePath()).constData(),
                         O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (iFolder < 0)
            return Failure(errno, sReason);
        RemoveLeftovers(info.absolutePath());
#ifdef O_TMPFILE
        // A file without a name gets one through /proc when it is closed.
        if (::access("/proc/self/fd", X_OK) == 0)
            iFile = ::openat(iFolder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
#endif
        if (iFile < 0) {
            const int error = MakeNamed([this](const char *name) {
                iFile = ::openat(iFolder, name, O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
                return iFile >= 0;
            });
            if (error != 0)
                return Failure(error, sReason);
        }
        // A file it replaces keeps its permissions.
        struct stat old = {};
        if (::fstatat(iFolder, aName.constData(), &old, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(old.st_mode) && ::fchmod(iFile, old.st_mode & 07777) != 0)
            return Failure(errno, sReason);
        return true;
    }

    bool Write(const char *data, qint64 length, QString *sReason) override
    {
        while (length > 0) {
            const ssize_t written = ::write(iFile, data, size_t(length));
            if (written < 0 && errno == EINTR)
                continue;
            if (written < 0)
                return Failure(errno, sReason);
            if (written == 0)
                return Failure(EIO, sReason);
            data += written;
            length -= qint64(written);
        }
        return true;
    }

    bool Sync(QString *sReason) override
    {
        return ::fsync(iFile) == 0 || Failure(errno, sReason);
    }

    // Names a file that has no name yet beside the path, then closes it.
    bool Close(QString *sReason) override
    {
        if (aTemporaryName.isEmpty()) {
            const QByteArray self = "/proc/self/fd/" + QByteArray::number(iFile);
            const int error = MakeNamed([this, &self](const char *name) {
                return ::linkat(AT_FDCWD, self.constData(), iFolder, name, AT_SYMLINK_FOLLOW) == 0;
            });
            if (error != 0)
                return Failure(error, sReason);
        }
        const int file = std::exchange(iFile, -1);
        return ::close(file) == 0 || Failure(errno, sReason);
    }

    bool Replace(QString *sReason) override
    {
        // What is at the name now may be replaced only when it is a regular file.
        struct stat old = {};
        if (::fstatat(iFolder, aName.constData(), &old, AT_SYMLINK_NOFOLLOW) == 0 &&
            !S_ISREG(old.st_mode)) {
            if (sReason != nullptr)
                *sReason = QStringLiteral("%1 is no longer a regular file").arg(sShownPath);
            return false;
        }
        if (::renameat(iFolder, aTemporaryName.constData(), iFolder, aName.constData()) != 0)
            return Failure(errno, sReason);
        aTemporaryName.clear();
        if (::fsync(iFolder) != 0) {
            const int error = errno;
            // Its name may not outlive a crash: the file is not promised.
            (void)::unlinkat(iFolder, aName.constData(), 0);
            return Failure(error, sReason);
        }
        const int folder = std::exchange(iFolder, -1);
        return ::close(folder) == 0 || Failure(errno, sReason);
    }

private:
    void Drop()
    {
        if (iFile >= 0)
            (void)::close(std::exchange(iFile, -1));
        if (iFolder >= 0) {
            if (!aTemporaryName.isEmpty())
                (void)::unlinkat(iFolder, aTemporaryName.constData(), 0);
            (void)::close(std::exchange(iFolder, -1));
        }
        aTemporaryName.clear();
    }

    // Tries make(name) on fresh names of the prefix until one is free; the errno of the failure
    // otherwise.
    template <typename TMake> int MakeNamed(TMake make)
    {
        static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
        for (int attempt = 0; attempt < 100; ++attempt) {
            QByteArray name = aPrefix;
            for (int i = 0; i < 8; ++i)
                name += kLetters[QRandomGenerator::global()->bounded(int(sizeof kLetters) - 1)];
            if (make(name.constData())) {
                aTemporaryName = name;
                return 0;
            }
            if (errno != EEXIST)
                return errno;
        }
        return EEXIST;
    }

    // The regular files of the prefix that a run stopped without its clean-up left beside the
    // path.
    void RemoveLeftovers(const QString &sFolder) const
    {
        const QStringList names =
            QDir(sFolder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
        for (const QString &entry : names) {
            const QByteArray name = QFile::encodeName(entry);
            struct stat info = {};
            if (name.startsWith(aPrefix) &&
                ::fstatat(iFolder, name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISREG(info.st_mode))
                (void)::unlinkat(iFolder, name.constData(), 0);
        }
    }

    QString sShownPath;
    QByteArray aName;
    QByteArray aPrefix;
    QByteArray aTemporaryName; // empty while the file has no name
    int iFolder = -1;
    int iFile = -1;
};

} // namespace

std::unique_ptr<TReplacementFile>
PosixCreateReplacementFile(const QString &sPath, const QString &sTemporaryPrefix, QString *sReason)
{
    auto file = std::make_unique<TPosixReplacementFile>();
    if (!file->Open(sPath, sTemporaryPrefix, sReason))
        return nullptr;
    return file;
}

#endif
