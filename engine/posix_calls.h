#pragma once

// The small POSIX calls the system's file services share: reasons from errno, repeated calls,
// checked syncs and closes, and the bytes a path is given to the system as.

#include "engine/file_system.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <optional>

struct statvfs;

// The system's text for the errno value error.
QString ErrnoReason(int error);

// *sReason = text, when sReason is not nullptr.
void SetReason(QString *sReason, const QString &text);

// Bytes in blocks of the file system statvfs described, at most the largest qint64.
qint64 BlockBytes(quint64 blocks, const struct statvfs &info);

// fsync of fd, repeated when interrupted; false with the reason when it fails.
bool SyncDescriptor(int fd, QString *sReason);

// Closes fd, which is gone whatever close() answers; false with the reason when it tells of a
// failure (a file system that writes at close, FUSE or NFS, tells its errors there).
bool CloseChecked(int fd, QString *sReason);

// Which file fd is open on; nothing when fstat fails.
std::optional<TFileIdentity> IdentityOf(int fd);

// The bytes the system is given for sPath, or nothing when they would not name the path as
// written (a U+0000 would end it early; text the encoding cannot carry would change it).
std::optional<QByteArray> SystemPath(const QString &sPath);

// The nearest folder of sPath (sPath itself or a parent) that exists, made absolute.
QString NearestExistingFolder(const QString &sPath);

// openat(dir, path, flags, 0666), repeated when interrupted: the descriptor or -1 with errno.
int OpenAt(int dir, const char *path, int flags);
