#include <QtGlobal>

#ifndef Q_OS_WIN

#include "engine/aligned_bytes.h"
#include "engine/direct_output_file.h"
#include "engine/posix_calls.h"
#include "engine/posix_output_file.h"

#include <QFile>
#include <QStorageInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// The block direct I/O on the file open at fd keeps to, in its offsets, lengths and memory: as
// the file system tells it for direct I/O (statx), else its block size.
qint64 DirectBlock(int fd)
{
    qint64 block = 0;
#ifdef STATX_DIOALIGN
    struct statx info = {};
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_DIOALIGN, &info) == 0 &&
        (info.stx_mask & STATX_DIOALIGN) != 0)
        block = std::max<qint64>(info.stx_dio_offset_align, info.stx_dio_mem_align);
#endif
    struct statvfs system;
    if (block == 0 && ::fstatvfs(fd, &system) == 0)
        block = qint64(system.f_bsize);
    // A power of two no smaller than a sector.
    qint64 power = 512;
    while (power < block)
        power *= 2;
    return power;
}

// Sets or clears O_DIRECT on fd; false with errno.
bool SetDirect(int fd, bool bOn)
{
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, bOn ? flags | O_DIRECT : flags & ~O_DIRECT) == 0;
}

// The bytes of the aligned buffer of a file's own.
constexpr qint64 kStagingBytes = qint64(1) << 20;

class TDirectOutputFile final : public TPosixOutputFile
{
public:
    TDirectOutputFile(int fd, qint64 block)
        : TPosixOutputFile(fd), iBlock(block), iStaging(std::max(block, kStagingBytes))
    {
    }

    bool Write(const char *data, qint64 length, QString *sReason) override
    {
        iWrittenBeforeFailure = 0;
        if (Descriptor() < 0) {
            SetReason(sReason, ErrnoReason(EBADF));
            return false;
        }
        qint64 done = 0;
        while (done < length) {
            const qint64 now = WritePiece(data + done, length - done, sReason);
            if (now < 0) {
                iWrittenBeforeFailure = done + TPosixOutputFile::WrittenBeforeFailure();
                return false;
            }
            done += now;
        }
        return true;
    }

    qint64 WrittenBeforeFailure() const override { return iWrittenBeforeFailure; }

    bool SetLength(qint64 length, QString *sReason) override
    {
        return Flush(sReason) && TPosixOutputFile::SetLength(length, sReason);
    }

    bool Sync(QString *sReason) override
    {
        return Flush(sReason) && TPosixOutputFile::Sync(sReason);
    }

    bool Close(QString *sReason) override
    {
        QString flushReason;
        const bool flushed = Descriptor() < 0 || Flush(&flushReason);
        const bool closed = TPosixOutputFile::Close(sReason);
        if (!flushed)
            SetReason(sReason, flushReason);
        return flushed && closed;
    }

private:
    // Writes what it can of length bytes at data: whole blocks from aligned memory as they are,
    // else into the buffer (written once it is full). The bytes taken, or -1 with the reason.
    qint64 WritePiece(const char *data, qint64 length, QString *sReason)
    {
        const bool aligned = quintptr(data) % quintptr(iBlock) == 0;
        if (!bDirect || (iPending == 0 && aligned && length >= iBlock)) {
            const qint64 whole = bDirect ? length - length % iBlock : length;
            return WriteAll(data, whole, sReason) ? whole : -1;
        }
        if (!aStaging)
            aStaging = AlignedBytes(iStaging, iBlock);
        const qint64 take = std::min(length, iStaging - iPending);
        std::memcpy(aStaging.get() + iPending, data, size_t(take));
        iPending += take;
        if (iPending == iStaging && !WriteWholeBlocks(sReason))
            return -1;
        return take;
    }

    // Writes the whole blocks of the buffer; the rest moves to its start.
    bool WriteWholeBlocks(QString *sReason)
    {
        const qint64 whole = iPending - iPending % iBlock;
        if (whole == 0)
            return true;
        if (!WriteAll(aStaging.get(), whole, sReason))
            return false;
        iPending -= whole;
        std::memmove(aStaging.get(), aStaging.get() + whole, size_t(iPending));
        return true;
    }

    // Writes everything the buffer holds: the last piece, shorter than a block, with direct I/O
    // dropped, as the file ends there.
    bool Flush(QString *sReason)
    {
        if (iPending == 0)
            return true;
        if (!WriteWholeBlocks(sReason))
            return false;
        if (iPending == 0)
            return true;
        if (!SetDirect(Descriptor(), false)) {
            SetReason(sReason, ErrnoReason(errno));
            return false;
        }
        bDirect = false;
        if (!WriteAll(aStaging.get(), iPending, sReason))
            return false;
        iPending = 0;
        return true;
    }

    qint64 iBlock;
    qint64 iStaging;
    TAlignedBytes aStaging;
    qint64 iPending = 0;
    bool bDirect = true;
    qint64 iWrittenBeforeFailure = 0;
};

} // namespace

std::unique_ptr<TOutputFile> DirectOutputFile(int fd, QString *sReason)
{
    if (!SetDirect(fd, true)) {
        SetReason(sReason, ErrnoReason(errno));
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<TDirectOutputFile>(fd, DirectBlock(fd));
}

bool FolderTakesDirectIo(const QString &sFolder, QString *sReason)
{
    const QString folder = NearestExistingFolder(sFolder);
    if (folder.isEmpty()) {
        SetReason(sReason, ErrnoReason(ENOENT));
        return false;
    }
    const QByteArray path = QFile::encodeName(folder);
    // A file without a name, gone when closed; where the file system makes none, one of a name
    // of its own, removed at once.
    int fd = OpenAt(AT_FDCWD, path.constData(), O_TMPFILE | O_WRONLY | O_DIRECT | O_CLOEXEC);
    int error = fd < 0 ? errno : 0;
    if (fd < 0 && (error == EOPNOTSUPP || error == EISDIR)) {
        const QByteArray probe = path + "/.plenwick-direct-" + QByteArray::number(::getpid());
        fd = OpenAt(AT_FDCWD, probe.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC);
        error = fd < 0 ? errno : 0;
        if (fd >= 0) {
            ::unlink(probe.constData());
            error = SetDirect(fd, true) ? 0 : errno;
        }
    }
    if (fd >= 0)
        ::close(fd);
    if (error == 0)
        return true;
    const QString type = QString::fromUtf8(QStorageInfo(folder).fileSystemType());
    SetReason(sReason, error == EINVAL
                           ? QStringLiteral("the file system (%1) does not take direct I/O")
                                 .arg(type.isEmpty() ? QStringLiteral("unknown") : type)
                           : ErrnoReason(error));
    return false;
}

#endif
