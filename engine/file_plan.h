#pragma once

#include "engine/generation_job.h"
#include "engine/job_settings.h"
#include "engine/random_source.h"

#include <QString>
#include <QtGlobal>
#include <optional>

// Sets the job's current file from the size and naming fields of the job record: its size in
// bytes (iFileSizeToWrite), its name (sCurrentFileName) and its folder below the target
// (sCurrentFolder) as file number `number`. The job's last file takes the last file's size of the
// settings when they have one. Random sizes and names draw from random, or from the
// file's own streams when the job has them.
void PlanCurrentFile(TGenerationJob &job, qint32 number, TRandomSource &random);

// After a file: the next file's size in units (growing adds the step, random draws anew from
// random, the same size stays).
void AdvanceFileSize(TGenerationJob &job, TRandomSource &random);

// One file as a job with given settings makes it.
struct TPlannedFile
{
    qint32 iNumber = 0;
    QString sName;
    QString sFolder; // below the target folder, ending in '/'; empty: the folder itself
    qint64 iBytes = 0;
};

// The files a job with these settings makes, in order, without touching anything: the job's own
// fields and steps, drawn from a copy of the random source in the state the job will find it.
// Keeps one file at a time.
class TFilePlan
{
public:
    TFilePlan(const TJobSettings &settings, const TRandomSource &random);

    // The next file; nothing after the last.
    std::optional<TPlannedFile> Next();

private:
    TRandomSource aRandom;
    TGenerationJob aJob;
    qint32 iCount = 0;
    qint32 iNext = 0;
};

// Two files of a plan with the same path: the earlier file's number, the later one's, and the
// path below the target folder (the name alone when the files go into the folder itself).
struct TSameNames
{
    qint32 iFirst = 0;
    qint32 iSecond = 0;
    QString sName;

    friend bool operator==(const TSameNames &, const TSameNames &) = default;
};

// The first file of the whole job (every shard's files) whose path an earlier file already has,
// with that earlier file, or nothing when every path differs: one name twice in one folder, by
// any naming (random names too: they are planned from the seed). Ordinal names that take the
// whole number cost nothing; otherwise every file is planned and a hash of each path kept (about
// 30 bytes a file) until the first repeat.
std::optional<TSameNames> FindSameNames(const TJobSettings &settings, const TRandomSource &random);
