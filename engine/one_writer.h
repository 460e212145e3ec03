#pragma once

#include "engine/generation_job.h"

#include <QStringList>

class TFileSystem;
class TFolder;

// The job's files with one writer, on the job's thread, in file order: each file's row, then the
// file, then its status. A folder that cannot be named to the system (folderRefused) fails the
// first file. Small files from streams of their own (in any order the same bytes) are made
// together where the file services can, as a pool's writer makes them: their rows are told once
// they are made, and a stop comes after them.
void RunOneWriter(JobWindowSteps &steps, TJobFlags &flags, const TJobServices &services,
                  TGenerationJob &job, TFileSystem &fs, bool &bRowOpen, bool folderRefused,
                  TFolder *held, const QStringList &madeAbove);
