#pragma once

#include "engine/file_hash.h"
#include "engine/job_settings.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <optional>

struct TGenerationJob;

// What stands at a path, as a person reads it: "a regular file of 6815744 bytes (6.50MB)",
// "a folder", "a symbolic link", "a named pipe", "a device", "a socket", "something"; empty when
// nothing is there. A link is told as a link, never followed.
QString WhatIsAt(const QString &sPath);

enum class TKeptVerdict
{
    Whole,    // a regular file of the length and bytes asked for
    NotWhole, // anything else, or nothing at all
    Stopped,  // a stop came before the file was read to its end
};

struct TKeptCheck
{
    TKeptVerdict iVerdict = TKeptVerdict::NotWhole;
    QByteArray aHex; // whole, and a hash asked for: the file's digest as read
};

// The bytes a file should hold from offset on, as TExpectedFile::aContent gives them.
using TFileBytes = std::function<void(qint64 offset, char *data, qint64 length)>;

// Whether the file at sPath is whole: a regular file there itself (not through a link) of
// iLength bytes, every one of them the one content gives. It is read to its end, hashed by kind
// when asked; goOn is asked before every read. An empty content is never whole.
TKeptCheck CheckKeptFile(const QString &sPath, qint64 iLength, const TFileBytes &content,
                         std::optional<THashKind> kind, const std::function<bool()> &goOn);

// The same for the current file of a job with these settings, at its place below the target
// folder: its length and its bytes as the job makes them from the seed (JobFileContent).
TKeptCheck CheckKeptJobFile(const TGenerationJob &job, const TJobSettings &settings,
                            std::optional<THashKind> kind, const std::function<bool()> &goOn);
