#pragma once

// The system's services for reading files on POSIX systems (file_system_posix_read.cpp), which
// the system's file system hands its reading calls to.

#include "engine/file_system.h"

#include <QString>
#include <memory>

// TFileSystem::OpenInputFile: opens nothing but a regular file, never waiting for a writer.
TOpenedInput PosixOpenInputFile(const QString &sPath);

// TFileSystem::OpenInputFolder: the folder held by a descriptor; its names are found from it,
// never outside it (openat2 with RESOLVE_BENEATH, or a part at a time following no link where the
// kernel lacks it), a piece at a time where a name is longer than one path.
std::unique_ptr<TInputFolder> PosixOpenInputFolder(const QString &sFolder);
