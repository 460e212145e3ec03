#pragma once

#include "engine/file_hash.h"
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
    QString sPath{};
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
};

struct TFileCheck
{
    TFileVerdict iVerdict = TFileVerdict::Good;
    qint64 iSize = -1;            // bytes found; -1 when the file could not be read
    qint64 iFirstDifference = -1; // the first byte that differs, where the content is known
    QString sReason;              // the system's reason for Unreadable
};

// The verdict's word in reports ("good", "missing", ...).
QString VerdictName(TFileVerdict verdict);

// Reads the file whole, hashing it and, where its content is known, comparing it byte for byte.
TFileCheck CheckFile(const TExpectedFile &expected);

// Checks every file with iThreads readers at once (0: one per core); the results are in the
// files' order. onChecked, when set, is called for each file's result in order as soon as it and
// every file before it are done, on the calling thread.
std::vector<TFileCheck>
CheckFiles(const std::vector<TExpectedFile> &files, int iThreads,
           const std::function<void(qsizetype, const TFileCheck &)> &onChecked = {});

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
