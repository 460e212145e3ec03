#pragma once

#include "engine/file_hash.h"
#include "engine/file_system.h"
#include "engine/job_settings.h"

#include <QString>
#include <QtGlobal>
#include <functional>
#include <optional>
#include <span>
#include <vector>

// What a file is expected to be: its path, its digest and, where the job that made it is known,
// its size and its bytes.
struct TExpectedFile
{
    QString sPath{}; // opened as it is by CheckFile; told in reports
    QString sName{}; // below the folder CheckFiles is given, never leaving it
    THashKind iKind = THashKind::Sha256;
    QByteArray aHex{};
    std::optional<qint64> iSize{}; // known from the job
    // Fills data with the length bytes the file should hold from offset on; empty when the
    // content is not known.
    std::function<void(qint64 offset, char *data, qint64 length)> aContent{};
};

enum class TFileVerdict
{
    Good,
    Missing,
    Unreadable,
    Short,
    Long,
    Changed,
    Refused, // the name leads out of its folder through a symbolic link; nothing was read
};

struct TFileCheck
{
    TFileVerdict iVerdict = TFileVerdict::Good;
    qint64 iSize = -1;            // bytes found; -1 when the file could not be read
    qint64 iFirstDifference = -1; // the first byte that differs, where the content is known
    QString sReason;              // the system's reason for Unreadable, the cause of Refused
    // The digest differs, and the bytes the job gives for the file have another digest than the
    // manifest's too: the job does not describe the file, so it was judged by its digest alone.
    bool bNotTheJobsFile = false;
};

// The verdict's word in reports ("good", "missing", ...).
QString VerdictName(TFileVerdict verdict);

// Reads the file at expected.sPath whole and hashes it. A file whose digest is the expected one is
// good, whatever its size and content were expected to be; one whose digest differs is told, where
// its size and content are known, short, long or changed with its first byte that differs. Only a
// regular file is read: anything else at the name (a folder, a FIFO, a link to nothing) is
// unreadable, and opening never waits for a writer. The file is opened and read through fs.
TFileCheck CheckFile(const TExpectedFile &expected, TFileSystem &fs = SystemFileSystem());

// The check of a file opened (or not) for expected as CheckFile does: a file that cannot be read
// to its end and closed is unreadable, with the reason.
TFileCheck CheckOpened(TOpenedInput opened, const TExpectedFile &expected);

// Checks every file with iThreads readers at once (0: one per core); the results are in the
// files' order. With sFolder, each file is files[i].sName below that folder, found from the
// folder's descriptor (so however long the path) and never outside it: a name that leads out
// through a symbolic link is Refused. Without it, each sPath is opened as CheckFile does.
// onChecked, when set, is called for each file's result in order as soon as it and every file
// before it are done, on the calling thread. The files are opened and read through fs.
std::vector<TFileCheck>
CheckFiles(const std::vector<TExpectedFile> &files, int iThreads,
           const std::function<void(qsizetype, const TFileCheck &)> &onChecked = {},
           const QString &sFolder = QString(), TFileSystem &fs = SystemFileSystem());

// How file `number` of a job with these settings is filled, fileLength bytes long, as
// TExpectedFile::aContent takes it; empty where the seed does not tell the bytes (random content
// without file streams).
std::function<void(qint64 offset, char *data, qint64 length)>
JobFileContent(const TJobSettings &settings, qint32 number, qint64 fileLength);

// Gives each expected file that the job with these settings makes its size and its content:
// names[i], below the job's folder, is files[i]'s name. Every file of the job is planned, one at a
// time; a name the job makes twice is the later file's. Returns how many of the files the job
// makes; nothing is found without file streams (iFileStreamSeed), whose seed alone tells the files.
qsizetype ExpectJobFiles(const TJobSettings &settings, std::span<const QString> names,
                         std::vector<TExpectedFile> &files);
