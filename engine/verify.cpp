#include "engine/verify.h"

#include "engine/content_source.h"
#include "engine/file_plan.h"
#include "engine/file_random.h"
#include "engine/generation_job.h"
#include "engine/names.h"
#include "engine/random_source.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <linux/openat2.h>
#include <sys/syscall.h>
#endif

namespace {

// Bytes read at once: large enough for the disk, small enough to stay in the caches.
constexpr qint64 kReadLength = qint64(1) << 20;

qint64 FirstDifference(const char *a, const char *b, qint64 length)
{
    if (std::memcmp(a, b, size_t(length)) == 0)
        return -1;
    qint64 i = 0;
    while (a[i] == b[i])
        ++i;
    return i;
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

TFileCheck Verdict(TFileVerdict verdict, const QString &sReason = QString())
{
    TFileCheck check;
    check.iVerdict = verdict;
    check.sReason = sReason;
    return check;
}

#ifdef Q_OS_UNIX

QString ErrnoText(int error)
{
    return QString::fromStdString(std::generic_category().message(error));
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

// A file opened for reading.
class TReadFile
{
public:
    explicit TReadFile(TDescriptor fd) : aFd(std::move(fd)) {}

    // Up to length bytes; 0 at the end, -1 with sWhy told on an error.
    qint64 Read(char *data, qint64 length, QString *sWhy)
    {
        for (;;) {
            const ssize_t got = ::read(aFd.Fd(), data, size_t(length));
            if (got >= 0)
                return qint64(got);
            if (errno != EINTR) {
                *sWhy = ErrnoText(errno);
                return -1;
            }
        }
    }

    bool Close(QString *sWhy)
    {
        if (aFd.Close())
            return true;
        *sWhy = ErrnoText(errno);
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

// The verdict on a name that could not be opened with this errno; at (below dir) is looked at
// again to tell a link to nothing from no entry at all.
TFileCheck OpenFailure(int error, int dir, const QByteArray &at)
{
    if (error == ENOENT || error == ENOTDIR) {
        struct stat entry;
        if (::fstatat(dir, at.constData(), &entry, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(entry.st_mode))
            return Verdict(TFileVerdict::Unreadable, NotRegularReason());
        return Verdict(TFileVerdict::Missing);
    }
    if (error == EXDEV)
        return Verdict(TFileVerdict::Refused, OutsideReason());
    return Verdict(TFileVerdict::Unreadable, ErrnoText(error));
}

// The opened descriptor, kept when it is a regular file, made to block on reads again.
struct TOpenedFile
{
    std::optional<TReadFile> aFile{};
    TFileCheck aCheck{}; // why it is not open
};

TOpenedFile KeepRegular(TDescriptor fd)
{
    struct stat opened;
    if (::fstat(fd.Fd(), &opened) != 0)
        return {.aCheck = Verdict(TFileVerdict::Unreadable, ErrnoText(errno))};
    if (!S_ISREG(opened.st_mode))
        return {.aCheck = Verdict(TFileVerdict::Unreadable, NotRegularReason())};
    // O_NONBLOCK is the only changeable status flag asked for, so clearing them all clears it.
    if (::fcntl(fd.Fd(), F_SETFL, 0) != 0)
        return {.aCheck = Verdict(TFileVerdict::Unreadable, ErrnoText(errno))};
    return {.aFile = TReadFile(std::move(fd))};
}

int OpenRetrying(int dir, const char *path, int flags)
{
    int fd = -1;
    do {
        fd = ::openat(dir, path, flags);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

TOpenedFile OpenPath(const QString &sPath)
{
    const QByteArray path = QFile::encodeName(sPath);
    const int fd = OpenRetrying(AT_FDCWD, path.constData(), kFileFlags);
    if (fd < 0)
        return {.aCheck = OpenFailure(errno, AT_FDCWD, path)};
    return KeepRegular(TDescriptor(fd));
}

#ifdef Q_OS_LINUX
// Set once the kernel is found to lack openat2 (before 5.6): names are then walked a part at a
// time.
std::atomic<bool> gWalkNames{false};
#endif

// Opens path below dir with these flags, never resolving outside dir: -1 with errno set
// otherwise (EXDEV for a name that leads out of it).
int OpenBeneath(int dir, const QByteArray &path, int flags)
{
#ifdef Q_OS_LINUX
    if (!gWalkNames.load(std::memory_order_relaxed)) {
        struct open_how how = {};
        how.flags = quint64(flags);
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
        // EAGAIN: a rename or mount anywhere in the system while a ".." of the name was
        // resolved kept the kernel from making sure it stayed below dir; it may be asked again.
        long fd = -1;
        int eagain = 0;
        do {
            fd = ::syscall(SYS_openat2, dir, path.constData(), &how, sizeof how);
        } while (fd < 0 && (errno == EINTR || (errno == EAGAIN && ++eagain < 1000)));
        if (fd >= 0 || errno != ENOSYS)
            return int(fd);
        gWalkNames.store(true, std::memory_order_relaxed);
    }
#endif
    // A part at a time, following no link: a link on the way is refused as one that may lead out,
    // a link at the name itself is not a regular file.
    const QList<QByteArray> parts = path.split('/');
    TDescriptor held;
    int at = dir;
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        if (parts[i].isEmpty() || parts[i] == ".")
            continue;
        const int next = OpenRetrying(at, parts[i].constData(), kFolderFlags | O_NOFOLLOW);
        if (next < 0) {
            const int error = errno;
            struct stat entry;
            if (error == ELOOP ||
                (error == ENOTDIR &&
                 ::fstatat(at, parts[i].constData(), &entry, AT_SYMLINK_NOFOLLOW) == 0 &&
                 S_ISLNK(entry.st_mode))) {
                errno = EXDEV;
                return -1;
            }
            errno = error;
            return -1;
        }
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

// The folder the names are below, held open while they are checked.
class TNamesFolder
{
public:
    explicit TNamesFolder(const QString &sPath)
    {
        const QByteArray path = QFile::encodeName(sPath);
        const int fd = OpenRetrying(AT_FDCWD, path.constData(), kFolderFlags);
        if (fd >= 0)
            aFd = TDescriptor(fd);
        else
            aFailure = OpenFailure(errno == ENOTDIR ? ENOENT : errno, AT_FDCWD, path);
    }

    // Opens name below the folder, piece by piece where it is longer than one path.
    TOpenedFile Open(const QString &sName) const
    {
        if (aFd.Fd() < 0)
            return {.aCheck = aFailure};
        const QList<QByteArray> pieces = PathPieces(QFile::encodeName(sName));
        TDescriptor held;
        int at = aFd.Fd();
        for (qsizetype i = 0; i + 1 < pieces.size(); ++i) {
            const int next = OpenBeneath(at, pieces[i], kFolderFlags);
            if (next < 0)
                return {.aCheck = OpenFailure(errno, at, pieces[i])};
            held = TDescriptor(next);
            at = next;
        }
        const int fd = OpenBeneath(at, pieces.last(), kFileFlags);
        if (fd < 0)
            return {.aCheck = OpenFailure(errno, at, pieces.last())};
        return KeepRegular(TDescriptor(fd));
    }

private:
    TDescriptor aFd;
    TFileCheck aFailure{};
};

#else

// A file opened for reading.
class TReadFile
{
public:
    explicit TReadFile(const QString &sPath) : aFile(std::make_unique<QFile>(sPath)) {}

    bool Open(QString *sWhy)
    {
        if (aFile->open(QIODevice::ReadOnly))
            return true;
        *sWhy = aFile->errorString();
        return false;
    }

    qint64 Read(char *data, qint64 length, QString *sWhy)
    {
        const qint64 got = aFile->read(data, length);
        if (got < 0)
            *sWhy = aFile->errorString();
        return got;
    }

    bool Close(QString *)
    {
        aFile->close();
        return true;
    }

private:
    std::unique_ptr<QFile> aFile;
};

struct TOpenedFile
{
    std::optional<TReadFile> aFile{};
    TFileCheck aCheck{};
};

TOpenedFile OpenPath(const QString &sPath)
{
    const QFileInfo info(sPath);
    if (!info.exists() && !info.isSymLink())
        return {.aCheck = Verdict(TFileVerdict::Missing)};
    if (!info.isFile())
        return {.aCheck = Verdict(TFileVerdict::Unreadable, NotRegularReason())};
    TReadFile file(sPath);
    QString why;
    if (!file.Open(&why))
        return {.aCheck = Verdict(TFileVerdict::Unreadable, why)};
    return {.aFile = std::move(file)};
}

// The folder the names are below: each name is opened by its path.
class TNamesFolder
{
public:
    explicit TNamesFolder(const QString &sPath) : sFolder(sPath) {}

    TOpenedFile Open(const QString &sName) const
    {
        return OpenPath(sFolder + QLatin1Char('/') + sName);
    }

private:
    QString sFolder;
};

#endif

// Whether the bytes the job gives for the file have the manifest's digest.
bool JobBytesHaveTheDigest(const TExpectedFile &expected)
{
    TStreamHash hash(expected.iKind);
    const auto buffer = std::make_unique_for_overwrite<char[]>(size_t(kReadLength));
    for (qint64 offset = 0; offset < *expected.iSize; offset += kReadLength) {
        const qint64 length = std::min(kReadLength, *expected.iSize - offset);
        expected.aContent(offset, buffer.get(), length);
        hash.Add(buffer.get(), length);
    }
    return hash.FinishHex() == expected.aHex.toLower();
}

// Reads the opened file whole: the digest first, then what the job knows of the file.
TFileCheck ReadOpened(TReadFile &file, const TExpectedFile &expected)
{
    TFileCheck check;
    const bool bCompare = bool(expected.aContent) && expected.iSize.has_value();
    TStreamHash hash(expected.iKind);
    const auto buffer = std::make_unique_for_overwrite<char[]>(size_t(kReadLength));
    std::unique_ptr<char[]> wanted;
    if (bCompare)
        wanted = std::make_unique_for_overwrite<char[]>(size_t(kReadLength));

    qint64 offset = 0;
    for (;;) {
        QString why;
        const qint64 got = file.Read(buffer.get(), kReadLength, &why);
        if (got < 0)
            return Verdict(TFileVerdict::Unreadable, why);
        if (got == 0)
            break;
        hash.Add(buffer.get(), got);
        if (bCompare && check.iFirstDifference < 0) {
            // Past the expected end, the first extra byte is the first difference.
            const qint64 comparable = std::clamp<qint64>(*expected.iSize - offset, 0, got);
            if (comparable > 0) {
                expected.aContent(offset, wanted.get(), comparable);
                const qint64 at = FirstDifference(buffer.get(), wanted.get(), comparable);
                if (at >= 0)
                    check.iFirstDifference = offset + at;
            }
            if (check.iFirstDifference < 0 && comparable < got)
                check.iFirstDifference = offset + comparable;
        }
        offset += got;
    }
    QString why;
    if (!file.Close(&why))
        return Verdict(TFileVerdict::Unreadable, why);
    check.iSize = offset;

    // The digest decides whether the file is good; the job only tells how a bad one differs.
    if (hash.FinishHex() == expected.aHex.toLower()) {
        check.iFirstDifference = -1;
        return check;
    }
    if (bCompare && !JobBytesHaveTheDigest(expected)) {
        check.iVerdict = TFileVerdict::Changed;
        check.iFirstDifference = -1;
        check.bNotTheJobsFile = true;
        return check;
    }
    if (expected.iSize && offset < *expected.iSize) {
        check.iVerdict = TFileVerdict::Short;
        if (bCompare && check.iFirstDifference < 0)
            check.iFirstDifference = offset;
    } else if (expected.iSize && offset > *expected.iSize) {
        check.iVerdict = TFileVerdict::Long;
    } else {
        check.iVerdict = TFileVerdict::Changed;
    }
    return check;
}

} // namespace

QString VerdictName(TFileVerdict verdict)
{
    switch (verdict) {
    case TFileVerdict::Good:
        return QStringLiteral("good");
    case TFileVerdict::Missing:
        return QStringLiteral("missing");
    case TFileVerdict::Unreadable:
        return QStringLiteral("unreadable");
    case TFileVerdict::Short:
        return QStringLiteral("short");
    case TFileVerdict::Long:
        return QStringLiteral("long");
    case TFileVerdict::Changed:
        return QStringLiteral("changed");
    case TFileVerdict::Refused:
        return QStringLiteral("refused");
    }
    return {};
}

TFileCheck CheckFile(const TExpectedFile &expected)
{
    TOpenedFile opened = OpenPath(expected.sPath);
    if (!opened.aFile)
        return opened.aCheck;
    return ReadOpened(*opened.aFile, expected);
}

std::vector<TFileCheck>
CheckFiles(const std::vector<TExpectedFile> &files, int iThreads,
           const std::function<void(qsizetype, const TFileCheck &)> &onChecked,
           const QString &sFolder)
{
    const qsizetype count = qsizetype(files.size());
    std::vector<TFileCheck> results(files.size());
    if (count == 0)
        return results;
    std::optional<TNamesFolder> folder;
    if (!sFolder.isEmpty())
        folder.emplace(sFolder);
    const auto check = [&folder](const TExpectedFile &expected) {
        if (!folder)
            return CheckFile(expected);
        TOpenedFile opened = folder->Open(expected.sName);
        if (!opened.aFile)
            return opened.aCheck;
        return ReadOpened(*opened.aFile, expected);
    };
    const int threads = int(std::min<qsizetype>(
        count, iThreads > 0 ? iThreads : std::max(1, QThread::idealThreadCount())));

    std::atomic<qsizetype> next{0};
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<char> done(files.size(), 0); // guarded by mutex

    const auto work = [&] {
        for (qsizetype i = next++; i < count; i = next++) {
            TFileCheck result;
            try {
                result = check(files[size_t(i)]);
            } catch (const std::exception &error) {
                result.iVerdict = TFileVerdict::Unreadable;
                result.sReason = QString::fromLocal8Bit(error.what());
            }
            {
                std::lock_guard<std::mutex> lock(mutex);
                results[size_t(i)] = std::move(result);
                done[size_t(i)] = 1;
            }
            changed.notify_all();
        }
    };
    std::vector<std::thread> readers;
    readers.reserve(size_t(threads));
    for (int t = 0; t < threads; ++t)
        readers.emplace_back(work);

    // Results go out in order, each as soon as it and those before it are in. The readers are
    // joined whatever happens here.
    std::exception_ptr failure;
    for (qsizetype i = 0; i < count && !failure; ++i) {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return done[size_t(i)] != 0; });
        lock.unlock();
        try {
            if (onChecked)
                onChecked(i, results[size_t(i)]);
        } catch (...) {
            failure = std::current_exception();
            next = count;
        }
    }
    for (std::thread &reader : readers)
        reader.join();
    if (failure)
        std::rethrow_exception(failure);
    return results;
}

std::function<void(qint64, char *, qint64)> JobFileContent(const TJobSettings &settings,
                                                           qint32 number, qint64 fileLength)
{
    std::optional<TContentSource> source = SettingsContentSource(settings, number, fileLength);
    if (!source)
        return {};
    return [content = *source](qint64 offset, char *data, qint64 length) mutable {
        content.Fill(offset, data, length);
    };
}

qsizetype ExpectJobFiles(const TJobSettings &settings, std::span<const QString> names,
                         std::vector<TExpectedFile> &files)
{
    // Without file streams, random sizes and names come from draws the run alone knew.
    if (!settings.iFileStreamSeed)
        return 0;
    QHash<QString, qsizetype> byName;
    byName.reserve(qsizetype(names.size()));
    for (size_t i = 0; i < names.size() && i < files.size(); ++i)
        byName.insert(names[i], qsizetype(i));
    // Every shard's files: a manifest may hold any of them.
    TJobSettings whole = settings;
    whole.aShard = {};
    const TRandomSource random(*whole.iFileStreamSeed);
    TFilePlan plan(whole, random);
    std::vector<char> found(files.size(), 0);
    while (const std::optional<TPlannedFile> file = plan.Next()) {
        const auto at = byName.constFind(file->sFolder + file->sName);
        if (at == byName.constEnd())
            continue;
        TExpectedFile &expected = files[size_t(*at)];
        const qint64 length = std::max<qint64>(file->iBytes, 0);
        expected.iSize = length;
        expected.aContent = JobFileContent(whole, file->iNumber, length);
        found[size_t(*at)] = 1;
    }
    return qsizetype(std::count(found.begin(), found.end(), char(1)));
}
