#include "engine/manifest_writer.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <system_error>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <QSaveFile>
#endif

namespace {

// Bytes gathered before they are handed to the file.
constexpr qsizetype kBufferBytes = qsizetype(1) << 16;

// Told instead of an errno: what is at the manifest's name became something else than a regular
// file while the manifest was written.
constexpr int kNotRegularFile = -2;

QString ErrnoText(int error)
{
    return QString::fromStdString(std::generic_category().message(error));
}

TManifestFault FaultOf(int error)
{
#ifdef Q_OS_UNIX
    if (error == ENOSPC || error == EDQUOT)
        return TManifestFault::NoRoom;
#else
    Q_UNUSED(error);
#endif
    return TManifestFault::Failed;
}

} // namespace

QString ManifestTemporaryPrefix(const QString &sPath)
{
    return QLatin1Char('.') + QFileInfo(sPath).fileName() + QStringLiteral(".plenwick-tmp-");
}

#ifdef Q_OS_UNIX

QString ManifestPathProblem(const QString &sPath)
{
    struct stat info = {};
    if (::lstat(QFile::encodeName(sPath).constData(), &info) != 0)
        return errno == ENOENT ? QString() : ErrnoText(errno);
    if (S_ISREG(info.st_mode))
        return QString();
    if (S_ISLNK(info.st_mode))
        return QStringLiteral("is a symbolic link; a manifest is never written through one");
    if (S_ISDIR(info.st_mode))
        return QStringLiteral("is a folder");
    if (S_ISFIFO(info.st_mode))
        return QStringLiteral("is a FIFO, not a regular file");
    if (S_ISSOCK(info.st_mode))
        return QStringLiteral("is a socket, not a regular file");
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode))
        return QStringLiteral("is a device, not a regular file");
    return QStringLiteral("is not a regular file");
}

// The temporary file in the manifest's folder: a file without a name where the file system
// makes one (O_TMPFILE), named when it is put in place; else a named file from the start.
class TManifestWriter::TTemporary
{
public:
    ~TTemporary() { Drop(); }

    // The errno of a failure, 0 when it worked.
    int Open(const QString &sManifestPath)
    {
        const QFileInfo info(sManifestPath);
        aName = QFile::encodeName(info.fileName());
        aPrefix = QFile::encodeName(ManifestTemporaryPrefix(sManifestPath));
        iFolder = ::open(QFile::encodeName(info.absolutePath()).constData(),
                         O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (iFolder < 0)
            return errno;
        RemoveLeftovers(info.absolutePath());
#ifdef O_TMPFILE
        // A file without a name gets one through /proc when it is put in place.
        if (::access("/proc/self/fd", X_OK) == 0)
            iFile = ::openat(iFolder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
#endif
        if (iFile < 0) {
            const int error = MakeNamed([this](const char *name) {
                iFile = ::openat(iFolder, name, O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
                return iFile >= 0;
            });
            if (error != 0)
                return error;
        }
        // A manifest that replaces a file keeps its permissions.
        struct stat old = {};
        if (::fstatat(iFolder, aName.constData(), &old, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(old.st_mode) && ::fchmod(iFile, old.st_mode & 07777) != 0)
            return errno;
        return 0;
    }

    int Write(const char *data, qsizetype length)
    {
        while (length > 0) {
            const ssize_t written = ::write(iFile, data, size_t(length));
            if (written < 0 && errno == EINTR)
                continue;
            if (written < 0)
                return errno;
            if (written == 0)
                return EIO;
            data += written;
            length -= qsizetype(written);
        }
        return 0;
    }

    // Syncs the file, gives it the manifest's name, syncs the folder.
    int Commit()
    {
        if (::fsync(iFile) != 0)
            return errno;
        if (aTemporaryName.isEmpty()) {
            const QByteArray self = "/proc/self/fd/" + QByteArray::number(iFile);
            const int error = MakeNamed([this, &self](const char *name) {
                return ::linkat(AT_FDCWD, self.constData(), iFolder, name, AT_SYMLINK_FOLLOW) == 0;
            });
            if (error != 0)
                return error;
        }
        const int file = std::exchange(iFile, -1);
        if (::close(file) != 0)
            return errno;
        // What is at the name now may be replaced only when it is a regular file.
        struct stat old = {};
        if (::fstatat(iFolder, aName.constData(), &old, AT_SYMLINK_NOFOLLOW) == 0 &&
            !S_ISREG(old.st_mode))
            return kNotRegularFile;
        if (::renameat(iFolder, aTemporaryName.constData(), iFolder, aName.constData()) != 0)
            return errno;
        aTemporaryName.clear();
        if (::fsync(iFolder) != 0) {
            const int error = errno;
            // Its name may not outlive a crash: the manifest is not promised.
            (void)::unlinkat(iFolder, aName.constData(), 0);
            return error;
        }
        const int folder = std::exchange(iFolder, -1);
        return ::close(folder) != 0 ? errno : 0;
    }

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

private:
    // Tries make(name) on fresh names of the manifest's pattern until one is free; the errno of
    // the failure otherwise.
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

    // The regular files of the manifest's pattern that a run stopped without its clean-up
    // left beside it.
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

    QByteArray aName;
    QByteArray aPrefix;
    QByteArray aTemporaryName; // empty while the file has no name
    int iFolder = -1;
    int iFile = -1;
};

#else

QString ManifestPathProblem(const QString &sPath)
{
    const QFileInfo info(sPath);
    if (info.isSymLink())
        return QStringLiteral("is a symbolic link; a manifest is never written through one");
    if (info.exists() && info.isDir())
        return QStringLiteral("is a folder");
    if (info.exists() && !info.isFile())
        return QStringLiteral("is not a regular file");
    return QString();
}

class TManifestWriter::TTemporary
{
public:
    int Open(const QString &sPath)
    {
        aFile.setFileName(sPath);
        return aFile.open(QIODevice::WriteOnly) ? 0 : -1;
    }
    int Write(const char *data, qsizetype length)
    {
        return aFile.write(data, length) == length && aFile.flush() ? 0 : -1;
    }
    int Commit() { return aFile.commit() ? 0 : -1; }
    void Drop()
    {
        aFile.cancelWriting();
        (void)aFile.commit();
    }
    QString Error() const { return aFile.errorString(); }

private:
    QSaveFile aFile;
};

#endif

TManifestWriter::TManifestWriter(const QString &sPathIn) : sPath(sPathIn) {}

TManifestWriter::~TManifestWriter()
{
    Abandon();
}

bool TManifestWriter::Fail(TManifestFault fault, const QString &sWhy, QString *sReason)
{
    iFault = fault;
    if (sReason != nullptr)
        *sReason = sWhy;
    Abandon();
    return false;
}

#ifdef Q_OS_UNIX
#define PLENWICK_ERROR_TEXT(temporary, error) ErrnoText(error)
#else
#define PLENWICK_ERROR_TEXT(temporary, error) (temporary).Error()
#endif

bool TManifestWriter::Open(QString *sReason)
{
    Abandon();
    aTemporary = std::make_unique<TTemporary>();
    const int error = aTemporary->Open(sPath);
    if (error != 0)
        return Fail(FaultOf(error), PLENWICK_ERROR_TEXT(*aTemporary, error), sReason);
    iFault = TManifestFault::None;
    return true;
}

bool TManifestWriter::Put(const QByteArray &bytes, QString *sReason)
{
    if (!aTemporary)
        return Fail(TManifestFault::Failed, QStringLiteral("The manifest is not open"), sReason);
    aBuffer += bytes;
    if (aBuffer.size() < kBufferBytes)
        return true;
    const int error = aTemporary->Write(aBuffer.constData(), aBuffer.size());
    aBuffer.clear();
    if (error != 0)
        return Fail(FaultOf(error), PLENWICK_ERROR_TEXT(*aTemporary, error), sReason);
    return true;
}

bool TManifestWriter::AddHeader(const QByteArray &line, QString *sReason)
{
    return Put(line + '\n', sReason);
}

bool TManifestWriter::Add(qint64 index, const QByteArray &line, QString *sReason)
{
    if (index == iNext && aWaiting.empty()) {
        ++iNext;
        return Put(line + '\n', sReason);
    }
    aWaiting.emplace(index, line + '\n');
    return WriteReady(sReason);
}

bool TManifestWriter::WriteReady(QString *sReason)
{
    while (!aWaiting.empty() && aWaiting.begin()->first == iNext) {
        if (!Put(aWaiting.begin()->second, sReason))
            return false;
        aWaiting.erase(aWaiting.begin());
        ++iNext;
    }
    return true;
}

bool TManifestWriter::Commit(QString *sReason)
{
    if (!aTemporary)
        return Fail(TManifestFault::Failed, QStringLiteral("The manifest is not open"), sReason);
    if (!aWaiting.empty())
        return Fail(TManifestFault::Failed,
                    QStringLiteral("The line of file %1 is missing").arg(iNext), sReason);
    int error = aTemporary->Write(aBuffer.constData(), aBuffer.size());
    aBuffer.clear();
    if (error == 0)
        error = aTemporary->Commit();
    if (error != 0)
        return Fail(FaultOf(error),
                    error == kNotRegularFile
                        ? QStringLiteral("%1 is no longer a regular file").arg(sPath)
                        : PLENWICK_ERROR_TEXT(*aTemporary, error),
                    sReason);
    aTemporary.reset();
    return true;
}

void TManifestWriter::Abandon()
{
    if (aTemporary)
        aTemporary->Drop();
    aTemporary.reset();
    aBuffer.clear();
    aWaiting.clear();
}
