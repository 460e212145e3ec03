#include "engine/manifest_writer.h"

#include <QFileInfo>
#include <system_error>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <sys/stat.h>
#endif

namespace {

// Bytes gathered before they are handed to the file.
constexpr qsizetype kBufferBytes = qsizetype(1) << 16;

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
        return errno == ENOENT ? QString()
                               : QString::fromStdString(std::generic_category().message(errno));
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

#endif

TManifestWriter::TManifestWriter(const QString &sPathIn, TFileSystem &fs) : sPath(sPathIn), aFs(fs)
{
}

TManifestWriter::~TManifestWriter()
{
    Abandon();
}

// A failure of the file services: no room when their reason says so.
bool TManifestWriter::Fail(const QString &sWhy, QString *sReason)
{
    return Fail(IsNoRoomReason(sWhy) ? TManifestFault::NoRoom : TManifestFault::Failed, sWhy,
                sReason);
}

bool TManifestWriter::Fail(TManifestFault fault, const QString &sWhy, QString *sReason)
{
    iFault = fault;
    if (sReason != nullptr)
        *sReason = sWhy;
    Abandon();
    return false;
}

bool TManifestWriter::Open(QString *sReason)
{
    Abandon();
    QString why;
    aFile = aFs.CreateReplacementFile(sPath, ManifestTemporaryPrefix(sPath), &why);
    if (!aFile)
        return Fail(why, sReason);
    iFault = TManifestFault::None;
    return true;
}

bool TManifestWriter::Put(const QByteArray &bytes, QString *sReason)
{
    if (!aFile)
        return Fail(TManifestFault::Failed, QStringLiteral("The manifest is not open"), sReason);
    aBuffer += bytes;
    if (aBuffer.size() < kBufferBytes)
        return true;
    QString why;
    const bool written = aFile->Write(aBuffer.constData(), aBuffer.size(), &why);
    aBuffer.clear();
    return written || Fail(why, sReason);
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
    if (!aFile)
        return Fail(TManifestFault::Failed, QStringLiteral("The manifest is not open"), sReason);
    if (!aWaiting.empty())
        return Fail(TManifestFault::Failed,
                    QStringLiteral("The line of file %1 is missing").arg(iNext), sReason);
    // The rest written, the file synced and closed, then put at the path: each step checked.
    QString why;
    const bool committed = aFile->Write(aBuffer.constData(), aBuffer.size(), &why) &&
                           aFile->Sync(&why) && aFile->Close(&why) && aFile->Replace(&why);
    aBuffer.clear();
    if (!committed)
        return Fail(why, sReason);
    aFile.reset();
    return true;
}

void TManifestWriter::Abandon()
{
    aFile.reset();
    aBuffer.clear();
    aWaiting.clear();
}
