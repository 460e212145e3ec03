#pragma once

// The system's replacement files on POSIX systems (file_system_posix_replace.cpp), which the
// system's file system hands TFileSystem::CreateReplacementFile to.

#include "engine/file_system.h"

#include <QString>
#include <memory>

// A file without a name where the file system makes one (O_TMPFILE), named beside sPath when it
// is closed; else a named file from the start. Every write, sync, close and rename is checked.
std::unique_ptr<TReplacementFile>
PosixCreateReplacementFile(const QString &sPath, const QString &sTemporaryPrefix, QString *sReason);
