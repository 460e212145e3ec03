/*
 * Puts chosen faults between the engine and a real file system. TForwardingFileSystem passes calls
 * on unchanged; TFaultyFileSystem wraps opened inputs and replacement files in classes that
 * consult its fault settings at every call, and alters the answers about free space. The wrappers
 * keep a reference to it, so it must outlive them. Faults made by reads and replacements are
 * counted in iFaultsMade, by which a test can tell that its fault was reached.
 */
#include "tests/support/faulty_file_system.h"

#include <QByteArray>
#include <QFile>
#include <algorithm>
#include <utility>

namespace {

constexpr qint64 kMiB = 1048576;

bool IsBelow(const QString &sPath, const QString &sPrefix)
{
    // The slash keeps siblings apart: "/mnt/a" covers "/mnt/a/b" but not "/mnt/ab".
    return sPrefix.isEmpty() || sPath == sPrefix || sPath.startsWith(sPrefix + QLatin1Char('/'));
}

// Returns false whatever happens, so a failing call can return it directly; a caller that wants no
// reason passes nullptr.
bool Failure(const QString &sWhy, QString *sReason)
{
    if (sReason != nullptr)
        *sReason = sWhy;
    return false;
}

// A file read with a fault: its inner file gives the bytes the fault lets through.
class TFaultyInputFile final : public TInputFile
{
public:
    TFaultyInputFile(std::unique_ptr<TInputFile> inner, TFaultyFileSystem &fs)
        : aInner(std::move(inner)), aFs(fs)
    {
    }

    qint64 Read(char *data, qint64 length, QString *sReason) override
    {
        // The fault decides first how much may be read; the inner file is then asked for no more
        // than that.
        const qint64 allowed = Allowed(length);
        if (allowed < 0) {
            ++aFs.iFaultsMade;
            Failure(aFs.sFaultReason, sReason);
            return -1;
        }
        // Answers the end of the file without asking the inner file, which may well have more
        // bytes. A read of length 0 still goes on to it.
        if (allowed == 0 && length > 0)
            return 0;
        const qint64 got = aInner->Read(data, allowed, sReason);
        if (got > 0)
            iOffset += got;
        return got;
    }

    bool Close(QString *sReason) override
    {
        // The inner file is closed even when the close is to fail, so nothing stays open; the
        // fault's reason then replaces any the inner close gave.
        const bool closed = aInner->Close(sReason);
        if (aFs.iReadFault != TReadFault::FailClose)
            return closed;
        ++aFs.iFaultsMade;
        return Failure(aFs.sFaultReason, sReason);
    }

private:
    // How many of length bytes the next read may give; -1 when it fails.
    qint64 Allowed(qint64 length) const
    {
        // Bytes left before the fault's place, never below 0. With iReadAt 10 and 8 bytes read, it
        // is 2.
        const qint64 before = std::max<qint64>(aFs.iReadAt - iOffset, 0);
        switch (aFs.iReadFault) {
        case TReadFault::FailAt:
            // A read that spans the place is cut short and the next one fails: with 2 bytes left,
            // a read of 4096 gives at most 2, then -1. The bytes before the place thus arrive
            // intact.
            return before == 0 ? -1 : std::min(length, before);
        case TReadFault::EndAt:
            // Shaped like FailAt, but at the place it gives 0, which Read reports as the end of
            // the file.
            return std::min(length, before);
        case TReadFault::Pieces:
            // Here iReadAt is the largest piece, not a place: with 3, a read of 10 gives at most
            // 3, however far the file has been read.
            return std::min(length, aFs.iReadAt);
        case TReadFault::None:
        case TReadFault::FailClose:
            break;
        }
        return length;
    }

    std::unique_ptr<TInputFile> aInner;
    TFaultyFileSystem &aFs;
    qint64 iOffset = 0;
};

// A folder whose files are read with the file system's fault.
class TFaultyInputFolder final : public TInputFolder
{
public:
    TFaultyInputFolder(std::unique_ptr<TInputFolder> inner, TFaultyFileSystem &fs)
        : aInner(std::move(inner)), aFs(fs)
    {
    }

    TOpenedInput OpenInputFile(const QString &sName) override
    {
        // Only the name within the folder is known here, so sReadName is matched against that and
        // not a full path.
        return aFs.WithReadFault(aInner->OpenInputFile(sName), sName);
    }

private:
    std::unique_ptr<TInputFolder> aInner;
    TFaultyFileSystem &aFs;
};

// A replacement file whose chosen call fails without reaching the inner file.
class TFaultyReplacementFile final : public TReplacementFile
{
public:
    TFaultyReplacementFile(std::unique_ptr<TReplacementFile> inner, TFaultyFileSystem &fs)
        : aInner(std::move(inner)), aFs(fs)
    {
    }

    bool Write(const char *data, qint64 length, QString *sReason) override
    {
        // The fault is asked first and && stops there, so a faulted call leaves the inner file as
        // it was. The other three calls work the same way.
        return !Faulted(TReplaceFault::Write, sReason) && aInner->Write(data, length, sReason);
    }
    bool Sync(QString *sReason) override
    {
        return !Faulted(TReplaceFault::Sync, sReason) && aInner->Sync(sReason);
    }
    bool Close(QString *sReason) override
    {
        return !Faulted(TReplaceFault::Close, sReason) && aInner->Close(sReason);
    }
    bool Replace(QString *sReason) override
    {
        return !Faulted(TReplaceFault::Replace, sReason) && aInner->Replace(sReason);
    }

private:
    // False for the call to go on; true, with the call's failure told, when it is the one.
    bool Faulted(TReplaceFault call, QString *sReason)
    {
        // Compared at each call, so a change of iReplaceFault also affects files already wrapped.
        if (aFs.iReplaceFault != call)
            return false;
        ++aFs.iFaultsMade;
        Failure(aFs.sFaultReason, sReason);
        return true;
    }

    std::unique_ptr<TReplacementFile> aInner;
    TFaultyFileSystem &aFs;
};

} // namespace

// The methods of this class hand their arguments to aInner and return its answer, failures and
// reasons included.
std::unique_ptr<TOutputFile> TForwardingFileSystem::CreateOutputFile(const QString &sPath,
                                                                     QString *sReason)
{
    return aInner.CreateOutputFile(sPath, sReason);
}

std::unique_ptr<TOutputFile>
TForwardingFileSystem::CreateNewOutputFile(const QString &sPath, QString *sReason, bool *bExists)
{
    return aInner.CreateNewOutputFile(sPath, sReason, bExists);
}

qint64 TForwardingFileSystem::FreeSpaceOfFolder(const QString &sFolder)
{
    return aInner.FreeSpaceOfFolder(sFolder);
}

qint64 TForwardingFileSystem::FreeSpaceOfDrive(int driveNumber)
{
    return aInner.FreeSpaceOfDrive(driveNumber);
}

QString TForwardingFileSystem::MountPoint(const QString &sPath)
{
    return aInner.MountPoint(sPath);
}

bool TForwardingFileSystem::MakePath(const QString &sFolder, QString *sReason)
{
    return aInner.MakePath(sFolder, sReason);
}

bool TForwardingFileSystem::FolderExists(const QString &sPath)
{
    return aInner.FolderExists(sPath);
}

bool TForwardingFileSystem::FolderWritable(const QString &sFolder)
{
    return aInner.FolderWritable(sFolder);
}

TOpenedInput TForwardingFileSystem::OpenInputFile(const QString &sPath)
{
    return aInner.OpenInputFile(sPath);
}

std::unique_ptr<TInputFolder> TForwardingFileSystem::OpenInputFolder(const QString &sFolder)
{
    return aInner.OpenInputFolder(sFolder);
}

std::unique_ptr<TReplacementFile>
TForwardingFileSystem::CreateReplacementFile(const QString &sPath, const QString &sTemporaryPrefix,
                                             QString *sReason)
{
    return aInner.CreateReplacementFile(sPath, sTemporaryPrefix, sReason);
}

TOpenedInput TFaultyFileSystem::WithReadFault(TOpenedInput opened, const QString &sPath)
{
    // A failed opening is returned with its own error. The name is matched as a suffix, so "b.txt"
    // also picks "ab.txt". A file opened while the fault is None stays unwrapped, even if a fault
    // is set later.
    if (iReadFault == TReadFault::None || !opened.aFile || !sPath.endsWith(sReadName))
        return opened;
    opened.aFile = std::make_unique<TFaultyInputFile>(std::move(opened.aFile), *this);
    return opened;
}

TOpenedInput TFaultyFileSystem::OpenInputFile(const QString &sPath)
{
    return WithReadFault(Inner().OpenInputFile(sPath), sPath);
}

std::unique_ptr<TInputFolder> TFaultyFileSystem::OpenInputFolder(const QString &sFolder)
{
    return std::make_unique<TFaultyInputFolder>(Inner().OpenInputFolder(sFolder), *this);
}

std::unique_ptr<TReplacementFile>
TFaultyFileSystem::CreateReplacementFile(const QString &sPath, const QString &sTemporaryPrefix,
                                         QString *sReason)
{
    // Fails before the inner file system is asked, so no temporary file comes into being.
    if (iReplaceFault == TReplaceFault::Create) {
        ++iFaultsMade;
        Failure(sFaultReason, sReason);
        return nullptr;
    }
    std::unique_ptr<TReplacementFile> inner =
        Inner().CreateReplacementFile(sPath, sTemporaryPrefix, sReason);
    // A creation that failed by itself keeps its own reason and is not counted as a made fault.
    if (!inner || iReplaceFault == TReplaceFault::None)
        return inner;
    return std::make_unique<TFaultyReplacementFile>(std::move(inner), *this);
}

qint64 TFaultyFileSystem::FreeSpaceOfFolder(const QString &sFolder)
{
    QString folder = sFolder;
    // "/a/b/" must compare equal to the prefix "/a/b"; the root "/" keeps its only slash.
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    if (!IsBelow(folder, sPrefix))
        return Inner().FreeSpaceOfFolder(sFolder);
    // Only questions about folders below sPrefix are counted, from 0. With iAfter 2, the first two
    // get the true answer and the third is the first to meet the fault.
    const int query = iQueries++;
    if (iFault == TCheckFault::None || query < iAfter)
        return Inner().FreeSpaceOfFolder(sFolder);
    switch (iFault) {
    case TCheckFault::Eio:
        return -1;
    case TCheckFault::Plenty:
        // 2^40 bytes, 1 TiB, whatever the disk really has.
        return qint64(1) << 40;
    case TCheckFault::Fill: {
        // Asked before the filling, so the caller is told of space that is gone by the time it
        // writes. Only the query numbered iAfter fills; later ones get the true, by then small,
        // figure.
        const qint64 free = Inner().FreeSpaceOfFolder(sFolder);
        if (query == iAfter)
            FillFileSystem(sFiller);
        return free;
    }
    case TCheckFault::Stop: {
        const qint64 free = Inner().FreeSpaceOfFolder(sFolder);
        // The callback runs once for the count, on the asking thread, and before the answer is
        // returned.
        if (query == iAfter && aAtStop)
            aAtStop();
        return free;
    }
    case TCheckFault::None:
        break;
    }
    return Inner().FreeSpaceOfFolder(sFolder);
}

void FillFileSystem(const QString &sPath)
{
    QFile filler(sPath);
    // Unbuffered, so that a full disk shows in the write itself and not at a later flush. If the
    // file cannot be opened, nothing is filled and nobody is told.
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return;
    QByteArray block(65536, 'f');
    qint64 total = 0;
    // Whole blocks first, then ever smaller pieces for the last partial page.
    while (!block.isEmpty() && total < 1024 * kMiB) {
        // A failed write halves the block, from 65536 down to 1 and then to empty, which ends the
        // loop. A partial write counts as progress and keeps the size. The limit of 1 GiB keeps a
        // large disk from being filled. The file stays behind, holding the space.
        const qint64 done = filler.write(block);
        if (done > 0)
            total += done;
        else
            block.truncate(block.size() / 2);
    }
}

TFaultTally &FaultTally()
{
    // Made at the first call and shared by all callers, so counts carry over from one test to the
    // next within a process.
    static TFaultTally tally;
    return tally;
}
