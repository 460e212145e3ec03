#pragma once

// Files written with direct I/O (O_DIRECT), past the page cache: whole blocks from aligned
// memory go to the device as they are; other bytes go through an aligned buffer of the file's
// own, and the last piece shorter than a block is written once direct I/O is dropped for it.

#include "engine/file_system.h"

#include <QString>
#include <memory>

// The file open at fd, written with direct I/O from now on; nullptr with the reason (fd closed)
// when the file system refuses it.
std::unique_ptr<TOutputFile> DirectOutputFile(int fd, QString *sReason);

// Whether files made in the folder sFolder (or its nearest existing parent) can be written with
// direct I/O: asked of a file that has no name and goes when closed, so that nothing is left
// behind. False with a reason that names the file system.
bool FolderTakesDirectIo(const QString &sFolder, QString *sReason);
