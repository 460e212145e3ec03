/*
 * Creates output files, makes and checks folders and measures disk space through Win32 calls and
 * Qt; elsewhere than on Windows it compiles to nothing. A path is first refused if it cannot be
 * carried whole, then given native separators and opened, and the resulting handle passes to an
 * output file object that closes it. Failures come back as false, null, -1 or an empty string, in
 * many calls with the system's own message as the reason. That message text is also what the
 * no-room test compares, so reasons have to keep coming from the same formatter.
 */
#include <QtGlobal>

#ifdef Q_OS_WIN

#include "engine/file_system.h"
#include "engine/paths.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <limits>
#include <qt_windows.h>
#include <string>
#include <winioctl.h>

namespace {

// Falls back to the error's number when the system has no message for it, so the result is never
// empty.
QString SystemErrorText(DWORD error)
{
    wchar_t *text = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address through the buffer
    // argument, hence the cast of a pointer to a pointer. IGNORE_INSERTS leaves marks such as %1
    // alone, as no arguments are passed for them.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    QString result;
    // System messages end in a line break, which trimmed() takes off.
    if (length != 0 && text != nullptr)
        result = QString::fromWCharArray(text, int(length)).trimmed();
    if (text != nullptr)
        LocalFree(text);
    if (result.isEmpty())
        result = QStringLiteral("System error %1").arg(error);
    return result;
}

void SetReason(QString *sReason, const QString &text)
{
    if (sReason != nullptr)
        *sReason = text;
}

std::wstring NativePath(const QString &sPath)
{
    return QDir::toNativeSeparators(sPath).toStdWString();
}

// A U+0000 would end the path early in every wide-character call, naming another file.
bool IsCarried(const QString &sPath)
{
    return IsPathTextCarried(sPath, TPathRules::Windows);
}

// Owns the handle. INVALID_HANDLE_VALUE marks it as closed, so either Close or the destructor
// closes it, not both. The destructor drops the result of its close; a caller that must know of a
// failure calls Close first.
class TWindowsOutputFile final : public TOutputFile
{
public:
    explicit TWindowsOutputFile(HANDLE handle) : aHandle(handle) {}

    ~TWindowsOutputFile() override
    {
        if (aHandle != INVALID_HANDLE_VALUE)
            CloseHandle(aHandle);
    }

    // A copy would close the same handle a second time.
    TWindowsOutputFile(const TWindowsOutputFile &) = delete;
    TWindowsOutputFile &operator=(const TWindowsOutputFile &) = delete;

    bool Write(const char *data, qint64 length, QString *sReason) override
    {
        // The count starts again with each call, so it covers the latest Write and not the whole
        // file.
        iWrittenBeforeFailure = 0;
        if (aHandle == INVALID_HANDLE_VALUE) {
            SetReason(sReason, SystemErrorText(ERROR_INVALID_HANDLE));
            return false;
        }
        // WriteFile takes a 32-bit length, so a long write goes out in pieces of at most 1 GiB:
        // 2.5 GiB is asked for as 1, 1 and 0.5 GiB.
        constexpr qint64 kMostPerCall = qint64(1) << 30;
        while (length > 0) {
            const DWORD ask = DWORD(std::min(length, kMostPerCall));
            DWORD done = 0;
            const BOOL wrote = WriteFile(aHandle, data, ask, &done, nullptr);
            // Read straight after the call, before another system call can replace it.
            const DWORD error = wrote ? ERROR_SUCCESS : GetLastError();
            // Added before the failure is looked at, so bytes reported by a failing call count
            // too.
            iWrittenBeforeFailure += qint64(done);
            if (!wrote) {
                SetReason(sReason, SystemErrorText(error));
                return false;
            }
            // A call that succeeds without taking a byte would otherwise repeat this loop forever.
            if (done == 0) {
                SetReason(sReason, SystemErrorText(ERROR_WRITE_FAULT));
                return false;
            }
            data += done;
            length -= qint64(done);
        }
        return true;
    }

    qint64 WrittenBeforeFailure() const override { return iWrittenBeforeFailure; }

    bool Reserve(qint64 length, QString *sReason) override
    {
        // Asks for disk space only; reserving more than the file holds does not move its end.
        FILE_ALLOCATION_INFO allocation{};
        allocation.AllocationSize.QuadPart = length;
        if (!SetFileInformationByHandle(aHandle, FileAllocationInfo, &allocation,
                                        sizeof allocation)) {
            SetReason(sReason, SystemErrorText(GetLastError()));
            return false;
        }
        return true;
    }

    // Marks the file sparse (a file system that cannot keep holes says so) and sets its end.
    bool SetLength(qint64 length, QString *sReason) override
    {
        // The mark comes before the new end, so that the range gained can stay a hole. The byte
        // count goes unused, but the call requires its address when no OVERLAPPED is given.
        DWORD returned = 0;
        if (!DeviceIoControl(aHandle, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned,
                             nullptr)) {
            SetReason(sReason, SystemErrorText(GetLastError()));
            return false;
        }
        // This moves the end without moving the file pointer, so the next Write goes on where the
        // last one stopped.
        FILE_END_OF_FILE_INFO end{};
        end.EndOfFile.QuadPart = length;
        if (!SetFileInformationByHandle(aHandle, FileEndOfFileInfo, &end, sizeof end)) {
            SetReason(sReason, SystemErrorText(GetLastError()));
            return false;
        }
        return true;
    }

    bool Sync(QString *sReason) override
    {
        if (aHandle == INVALID_HANDLE_VALUE || !FlushFileBuffers(aHandle)) {
            // With a closed handle no system call was made, and GetLastError would tell of some
            // earlier one, so the error is named here.
            SetReason(sReason,
                      SystemErrorText(aHandle == INVALID_HANDLE_VALUE ? DWORD(ERROR_INVALID_HANDLE)
                                                                      : GetLastError()));
            return false;
        }
        return true;
    }

    bool Close(QString *sReason) override
    {
        if (aHandle == INVALID_HANDLE_VALUE) {
            SetReason(sReason, SystemErrorText(ERROR_INVALID_HANDLE));
            return false;
        }
        const HANDLE handle = aHandle;
        // Cleared before the close, so that after a failure the destructor does not close the
        // handle again.
        aHandle = INVALID_HANDLE_VALUE;
        if (!CloseHandle(handle)) {
            SetReason(sReason, SystemErrorText(GetLastError()));
            return false;
        }
        return true;
    }

private:
    HANDLE aHandle;
    qint64 iWrittenBeforeFailure = 0;
};

// Counts the bytes the calling user may still take, quotas included. A null root means the disk of
// the current directory.
qint64 FreeBytesOf(const wchar_t *root)
{
    ULARGE_INTEGER available;
    if (!GetDiskFreeSpaceExW(root, &available, nullptr, nullptr))
        return -1;
    // Capped, because a larger value could turn negative in the cast and read as the failure
    // value.
    if (available.QuadPart > quint64(std::numeric_limits<qint64>::max()))
        return std::numeric_limits<qint64>::max();
    return qint64(available.QuadPart);
}

// Climbs from the path to the first folder that exists: for C:/a/b/c with only C:/a made, it tries
// C:/a/b/c, then C:/a/b, and returns C:/a.
QString NearestExistingFolder(const QString &sPath)
{
    if (sPath.isEmpty() || !IsCarried(sPath))
        return QString();
    QString current = QDir::cleanPath(QFileInfo(sPath).absoluteFilePath());
    for (;;) {
        const QFileInfo info(current);
        if (info.isDir())
            return current;
        const QString parent = info.dir().absolutePath();
        // A root is its own parent, so the climb ends here when not even the root exists, as with
        // an absent drive.
        if (parent == current || parent.isEmpty())
            return QString();
        current = parent;
    }
}

// Opens path for writing as disposition asks (CREATE_ALWAYS, CREATE_NEW). A device or a pipe
// under the name is never written. bExists, when given, tells whether the name was taken.
std::unique_ptr<TOutputFile> OpenDiskFile(const std::wstring &path, DWORD disposition,
                                          QString *sReason, bool *bExists)
{
    // Share mode 0 makes other opens for reading, writing or deleting fail while this handle is
    // held.
    const HANDLE handle =
        CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, disposition,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if ((error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) && bExists != nullptr)
            *bExists = true;
        SetReason(sReason, SystemErrorText(error));
        return nullptr;
    }
    // A name such as NUL opens successfully as a device, so the type is asked of the handle
    // itself.
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        CloseHandle(handle);
        SetReason(sReason, QStringLiteral("Not a regular file"));
        return nullptr;
    }
    return std::make_unique<TWindowsOutputFile>(handle);
}

// Holds no fields, so one instance can serve all callers.
class TWindowsFileSystem final : public TFileSystem
{
public:
    std::unique_ptr<TOutputFile> CreateNewOutputFile(const QString &sPath, QString *sReason,
                                                     bool *bExists) override
    {
        // Cleared first, since OpenDiskFile only ever sets it to true and the early return below
        // leaves it alone.
        if (bExists != nullptr)
            *bExists = false;
        if (!IsCarried(sPath)) {
            SetReason(sReason, SystemErrorText(ERROR_INVALID_NAME));
            return nullptr;
        }
        // CREATE_NEW fails on any entry at the name, a link too, without opening it.
        return OpenDiskFile(NativePath(sPath), CREATE_NEW, sReason, bExists);
    }

    std::unique_ptr<TOutputFile> CreateOutputFile(const QString &sPath, QString *sReason) override
    {
        if (!IsCarried(sPath)) {
            SetReason(sReason, SystemErrorText(ERROR_INVALID_NAME));
            return nullptr;
        }
        const std::wstring path = NativePath(sPath);
        // A symbolic link at the path is removed first, so that its target is never opened.
        const DWORD attributes = GetFileAttributesW(path.c_str());
        // Junctions carry this attribute as well as symbolic links. A link to a folder has to go
        // through RemoveDirectoryW, which removes the link and leaves the target's contents.
        if (attributes != INVALID_FILE_ATTRIBUTES &&
            (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
            const BOOL removed = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                                     ? RemoveDirectoryW(path.c_str())
                                     : DeleteFileW(path.c_str());
            if (!removed) {
                SetReason(sReason, SystemErrorText(GetLastError()));
                return nullptr;
            }
        }
        // CREATE_ALWAYS empties a file already there, so a taken name is no failure to report.
        return OpenDiskFile(path, CREATE_ALWAYS, sReason, nullptr);
    }

    qint64 FreeSpaceOfFolder(const QString &sFolder) override
    {
        // The folder may not have been made yet; its nearest existing parent answers for it.
        const QString folder = NearestExistingFolder(sFolder);
        if (folder.isEmpty())
            return -1;
        std::wstring path = NativePath(folder);
        if (!path.empty() && path.back() != L'\\')
            path += L'\\';
        return FreeBytesOf(path.c_str());
    }

    qint64 FreeSpaceOfDrive(int driveNumber) override
    {
        if (driveNumber == 0)
            return FreeBytesOf(nullptr);
        const QString root = WindowsDriveRoot(driveNumber);
        if (root.isEmpty())
            return -1;
        const std::wstring native = root.toStdWString();
        return FreeBytesOf(native.c_str());
    }

    QString MountPoint(const QString &sPath) override
    {
        const QString folder = NearestExistingFolder(sPath);
        if (folder.isEmpty())
            return QString();
        const std::wstring path = NativePath(folder);
        // Receives the root of the volume, which may be a folder where a volume is mounted and not
        // just a drive's root.
        wchar_t volume[MAX_PATH + 1] = {};
        if (!GetVolumePathNameW(path.c_str(), volume, MAX_PATH))
            return QString();
        return QString::fromWCharArray(volume);
    }

    // The system resolves "." and ".." in a path by its text before opening it, so the cleaned
    // path QDir makes is the one the files are then opened in.
    bool MakePath(const QString &sFolder, QString *) override
    {
        // The reason is left untouched on failure. A folder that exists already counts as made.
        if (sFolder.isEmpty() || !IsCarried(sFolder))
            return false;
        return QDir().mkpath(sFolder);
    }

    bool FolderExists(const QString &sPath) override
    {
        if (sPath.isEmpty() || !IsCarried(sPath))
            return false;
        const DWORD attributes = GetFileAttributesW(NativePath(sPath).c_str());
        // The first test is needed: INVALID_FILE_ATTRIBUTES has every bit set, so a missing path
        // would pass the folder test alone.
        return attributes != INVALID_FILE_ATTRIBUTES &&
               (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    }

    bool FolderWritable(const QString &sFolder) override
    {
        // As far as the folder's attributes tell; the program's own folder is kept here anyway.
        return FolderExists(sFolder) && QFileInfo(sFolder).isWritable();
    }
};

} // namespace

// Not every SDK's headers name the quota error.
#ifndef ERROR_DISK_QUOTA_EXCEEDED
#define ERROR_DISK_QUOTA_EXCEEDED 1295L
#endif

// Compares whole texts, so a reason with anything added to it no longer matches.
bool IsNoRoomReason(const QString &sReason)
{
    return sReason == SystemErrorText(ERROR_DISK_FULL) ||
           sReason == SystemErrorText(ERROR_HANDLE_DISK_FULL) ||
           sReason == SystemErrorText(ERROR_DISK_QUOTA_EXCEEDED);
}

TFileSystem &SystemFileSystem()
{
    // Built on the first call and kept until the program ends; callers borrow it and must not
    // delete it.
    static TWindowsFileSystem system;
    return system;
}

// One back end here; direct I/O is refused before a job (TakesDirectIo).
TFileSystem &SystemFileSystem(const TIoSettings &)
{
    return SystemFileSystem();
}

#endif
