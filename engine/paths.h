#pragma once

#include <QChar>
#include <QString>

class TFileSystem;

// Path rules. The Windows rules are pure functions of text, tested on every platform; the POSIX
// rules take their place on Linux and macOS. NativePathRules() is the platform's own choice.
enum class TPathRules
{
    Windows,
    Posix
};

TPathRules NativePathRules();

// The path delimiter: "\" on Windows, "/" on POSIX.
QChar PathDelimiter(TPathRules rules = NativePathRules());

// Windows: the first two characters when the second is ":"; for a path starting with two
// backslashes the server and share (up to, not including, the backslash that ends the share);
// otherwise empty. POSIX: "/" when the path starts with "/", otherwise empty.
QString DrivePart(const QString &path, TPathRules rules = NativePathRules());

// Windows drive number of a drive character: (low 8 bits of its code - 64) modulo 256.
int WindowsDriveNumber(QChar driveCharacter);

// Windows root for a drive number n >= 1: the character n + 64, ":" and "\". Empty for 0.
QString WindowsDriveRoot(int driveNumber);

// Whether text reaches the system exactly as it stands: no U+0000 (which would end the path
// early), and under the POSIX rules nothing the file-name encoding would change on the way.
bool IsPathTextCarried(const QString &text, TPathRules rules = NativePathRules());

// A filled name that must not be created: empty, ".", "..", holding a delimiter ("/"
// everywhere, "\" too under the Windows rules), or not carried whole to the system.
bool IsRefusedFileName(const QString &name, TPathRules rules = NativePathRules());

// A target folder that must not be used: one not carried whole to the system.
bool IsRefusedFolderName(const QString &folder, TPathRules rules = NativePathRules());

// The folder of the running executable, ending in the path delimiter.
QString ExecutableFolder();

// POSIX: whether sFolder is one of the system's own folders, /usr, /bin, /sbin, /lib, /lib64,
// /opt, /snap, /app and /nix/store, or lies under one of them. Checked after cleaning the path,
// so "/usr/", "//usr/bin" and "/home/../usr" count; "/usrlocal" does not.
bool IsSystemFolder(const QString &sFolder);

// The program's own folder as the target folder shows it at start-up and a blank folder text
// falls back to. Windows: sExecutableFolder as it is. POSIX: sExecutableFolder when the user may
// write to it (bWritable) and it is no system folder; otherwise sHomeFolder, ending in "/".
QString ProgramFolder(const QString &sExecutableFolder, bool bWritable, const QString &sHomeFolder,
                      TPathRules rules = NativePathRules());

// ProgramFolder() for this process: its executable's folder, whether fs lets the user write to
// it, and the user's home folder.
QString ProgramFolder(TFileSystem &fs);
