#pragma once

// A folder held by a POSIX descriptor of its own: its files are opened from it, its levels below
// are made and opened one by one from the level above (never through a link), and its file
// system is asked through it.

#include "engine/file_system.h"
#include "engine/io_engine.h"

#include <fcntl.h>
#include <memory>

// A folder is held only to name files from it and to ask its file system: where the system can,
// without the right to read it.
#ifdef O_PATH
inline constexpr int kHoldFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
inline constexpr int kHoldFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// The folder open at fd (closed with it), its files written by the back end iEngine and, with
// bDirect, with direct I/O.
std::unique_ptr<TFolder> PosixFolder(int fd, TIoEngine iEngine, bool bDirect);
