#pragma once

// Many small files made at once through an io_uring of the calling thread (Linux): the opens of
// a batch in one call to the system, then each file's write of all its bytes, its sync when asked,
// a look at which file it is and its close, linked, in one more.

#include "engine/file_system.h"

#include <QByteArray>
#include <span>

// Whether the calling thread has a ring to make files with (set up on first use).
bool ThreadHasFileRing();

// Makes the files, named (names[i] for files[i]) from the folder dir, through the calling
// thread's ring, with one result each. False, with nothing done, where the thread has none.
bool MakeFilesThroughRing(int dir, std::span<const TNewFile> files,
                          std::span<const QByteArray> names, std::span<TNewFileResult> results);
