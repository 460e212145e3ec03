/*
 * Holds the text rules for paths and finds the folder the program works from. Most functions take
 * the rule set as an argument and look at text alone; ExecutableFolder and the one-argument
 * ProgramFolder ask the running system. That ProgramFolder gets the executable's folder, asks the
 * file system whether it is writable, and leaves the choice between it and the home folder to the
 * overload that works on plain values.
 */
#include "engine/paths.h"

#include "engine/file_system.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#if defined(Q_OS_WIN)
#include <string>
#include <windows.h>
#elif defined(Q_OS_MACOS)
#include <cstdint>
#include <mach-o/dyld.h>
#include <vector>
#endif

TPathRules NativePathRules()
{
#ifdef Q_OS_WIN
    return TPathRules::Windows;
#else
    return TPathRules::Posix;
#endif
}

QChar PathDelimiter(TPathRules rules)
{
    return rules == TPathRules::Windows ? QLatin1Char('\\') : QLatin1Char('/');
}

QString DrivePart(const QString &path, TPathRules rules)
{
    if (rules == TPathRules::Posix)
        return path.startsWith(QLatin1Char('/')) ? QStringLiteral("/") : QString();

    // Only the colon is tested, so "C:\data" and "C:data" both give "C:", whatever the first
    // character is.
    if (path.size() >= 2 && path.at(1) == QLatin1Char(':'))
        return path.left(2);
    if (path.startsWith(QLatin1String("\\\\"))) {
        // \\server\share\...: the server ends at the first backslash after the leading two,
        // the share at the next one. Without that second backslash the whole path is the part.
        const qsizetype serverEnd = path.indexOf(QLatin1Char('\\'), 2);
        if (serverEnd < 0)
            return path;
        // In "\\srv\share\dir" the server ends at index 5 and the share at index 11, so the first
        // 11 characters are returned.
        const qsizetype shareEnd = path.indexOf(QLatin1Char('\\'), serverEnd + 1);
        return shareEnd < 0 ? path : path.left(shareEnd);
    }
    return QString();
}

int WindowsDriveNumber(QChar driveCharacter)
{
    const int low = driveCharacter.unicode() & 0xFF;
    // Adding 256 keeps the remainder from going negative for codes below 64: "0" (48) gives 240,
    // while "C" (67) gives 3. Case is not folded, so "c" (99) gives 35.
    return (low - 64 + 256) % 256;
}

QString WindowsDriveRoot(int driveNumber)
{
    // The upper limit keeps driveNumber + 64 within one UTF-16 unit.
    if (driveNumber < 1 || driveNumber > 0xFFFF - 64)
        return QString();
    return QChar(char16_t(driveNumber + 64)) + QStringLiteral(":\\");
}

bool IsPathTextCarried(const QString &text, TPathRules rules)
{
    // File names are encoded as UTF-8 on POSIX systems, which carries every character but a
    // surrogate that is not part of a pair (it would come out as another character).
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text.at(i);
        if (ch.unicode() == 0)
            return false;
        if (rules == TPathRules::Windows || !ch.isSurrogate())
            continue;
        // A low surrogate met here has no high one before it, because a complete pair is stepped
        // over as a whole below.
        if (!ch.isHighSurrogate() || i + 1 >= text.size() || !text.at(i + 1).isLowSurrogate())
            return false;
        ++i;
    }
    return true;
}

bool IsRefusedFileName(const QString &name, TPathRules rules)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return true;
    if (name.contains(QLatin1Char('/')))
        return true;
    if (rules == TPathRules::Windows && name.contains(QLatin1Char('\\')))
        return true;
    return !IsPathTextCarried(name, rules);
}

bool IsRefusedFolderName(const QString &folder, TPathRules rules)
{
    return !IsPathTextCarried(folder, rules);
}

namespace {

// The running executable's own path, asked of the system when no application object exists.
QString ExecutablePathFromSystem()
{
#if defined(Q_OS_WIN)
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        // A path that does not fit is cut and the call returns the full buffer size, so only a
        // smaller count means the whole path arrived. The buffer then doubles, and the loop gives
        // up with an empty result once a buffer of 32768 or more characters was still too small.
        const DWORD got = GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
        if (got == 0)
            return QString();
        if (got < buffer.size())
            return QString::fromWCharArray(buffer.data(), qsizetype(got));
        if (buffer.size() >= 32768)
            return QString();
        buffer.resize(buffer.size() * 2);
    }
#elif defined(Q_OS_MACOS)
    uint32_t size = 0;
    // With no room offered, this call only stores the needed size, which the second call then
    // uses.
    _NSGetExecutablePath(nullptr, &size);
    std::vector<char> buffer(size + 1, '\0');
    if (_NSGetExecutablePath(buffer.data(), &size) != 0)
        return QString();
    return QFileInfo(QString::fromUtf8(buffer.data())).canonicalFilePath();
#elif defined(Q_OS_LINUX)
    // The entry is a symbolic link to the running program, and resolving it yields the real path.
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
#else
    return QString();
#endif
}

} // namespace

QString ExecutableFolder()
{
    QString folder;
    // applicationDirPath needs an application object, so without one the system is asked directly.
    if (QCoreApplication::instance() != nullptr) {
        folder = QCoreApplication::applicationDirPath();
    } else {
        const QString executable = ExecutablePathFromSystem();
        if (!executable.isEmpty())
            folder = QFileInfo(executable).absolutePath();
    }
    // Last resort when no executable path was found; the result then depends on where the process
    // was started.
    if (folder.isEmpty())
        folder = QDir::currentPath();

    folder = QDir::toNativeSeparators(folder);
    const QChar delimiter = PathDelimiter(NativePathRules());
    // A root folder already ends in the delimiter and must not get a second one.
    if (!folder.endsWith(delimiter))
        folder += delimiter;
    return folder;
}

bool IsSystemFolder(const QString &sFolder)
{
    static const char *const kSystemFolders[] = {"/usr", "/bin",  "/sbin", "/lib",      "/lib64",
                                                 "/opt", "/snap", "/app",  "/nix/store"};
    const QString folder = QDir::cleanPath(sFolder);
    for (const char *system : kSystemFolders) {
        const QLatin1String prefix(system);
        // Equality is tested first, so a folder that gets past it and starts with the prefix is
        // longer, and reading the character at prefix.size() stays in range.
        if (folder == prefix ||
            (folder.startsWith(prefix) && folder.at(prefix.size()) == QLatin1Char('/')))
            return true;
    }
    return false;
}

QString ProgramFolder(const QString &sExecutableFolder, bool bWritable, const QString &sHomeFolder,
                      TPathRules rules)
{
    if (rules == TPathRules::Windows)
        return sExecutableFolder;
    // Being writable is not enough: "/opt/tool" gives the home folder even when the user may write
    // there.
    QString folder =
        bWritable && !IsSystemFolder(sExecutableFolder) ? sExecutableFolder : sHomeFolder;
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

QString ProgramFolder(TFileSystem &fs)
{
    const QString executableFolder = ExecutableFolder();
    return ProgramFolder(executableFolder, fs.FolderWritable(executableFolder), QDir::homePath());
}
