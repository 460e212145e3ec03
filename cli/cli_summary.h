#pragma once

// The run summary: the closing line (or JSON object) of a run, from one process's figures or a
// whole job's made by several, and the rule of whether its manifest is put in place.

#include "engine/generation_job.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <limits>
#include <optional>
#include <vector>

// How a run ended.
enum class TCliOutcome
{
    Done,
    Cancelled,
    DiskFull,
    Failed
};

// What a run's summary tells: one process's own figures, or a whole job's made by several.
struct TCliFigures
{
    qint32 iFilesDone = 0;
    qint32 iFilesSkipped = 0;
    qint32 iFilesTotal = 0;
    qint64 iBytesWritten = 0;
    qint64 iNanoseconds = 0;
    TCliOutcome iOutcome = TCliOutcome::Done;
    int iExitStatus = 0;
};

// A file on disk that the run left not whole.
struct TPartialFile
{
    QString sPath;
    qint64 iBytes = 0;
    qint64 iSize = 0;
};

// Everything the summary tells.
struct TSummaryFacts
{
    TCliFigures aFigures;
    quint64 iSeed = 0;
    std::optional<QString> sShard; // the shard's "K/N", when the job is one
    std::optional<qint32> iKept;   // with --resume, the files found whole and kept
    bool bTellSkipped = false;     // with --no-clobber, the files skipped
    bool bHoles = false;           // the files were made as holes: no byte was written
    QString sFailure;              // what failed the run, if anything
    std::vector<TPartialFile> aPartials;
};

// Whether files made this way get no byte written (their length is a hole), so that a rate of
// bytes a second would tell nothing of the disk.
bool WritesNoBytes(TAllocation iAllocation);

// Why the manifest sManifest must not be committed once the job has ended (not every file was
// made, some failed, or some were left alone); nothing when it is to be committed.
std::optional<QString> ManifestHeldBack(const QString &sManifest, qint64 iDone, qint64 iSkipped,
                                        qint64 iTotal, bool bFailed);

// The word an outcome is told by: "Done", "Cancelled", "Disk full", "Failed".
QString OutcomeText(TCliOutcome iOutcome);

// The status word of an outcome in JSON: "done", "cancelled", "no_room", "failed".
QString OutcomeWord(TCliOutcome iOutcome);

// "partial file PATH: B of S bytes written" for each, joined by "; "; empty when none.
QString PartialFileText(const std::vector<TPartialFile> &partials);

// The summary as one JSON object, compact.
QByteArray SummaryJson(const TSummaryFacts &facts);

// The summary as one line of text.
QByteArray SummaryText(const TSummaryFacts &facts);
