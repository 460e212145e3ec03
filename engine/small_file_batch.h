#pragma once

#include "engine/file_outcome.h"
#include "engine/generation_job.h"

#include <QtGlobal>
#include <span>

class TFileSystem;
struct TWriter;

// Files made together by one writer: each at most kTogetherFileLength bytes, at most
// kTogetherFiles of them and kTogetherBytes in all (the pool's), so that a stop still ends the
// writer soon.
inline constexpr qint64 kTogetherFileLength = qint64(64) << 10;

// Whether the current file can be made whole from a buffer with others: it is short (one piece,
// so a stop between pieces never cuts it), written plainly, and its bytes are its own.
bool FitsTogether(const TGenerationJob &job, const TJobServices &services);

// How far MakeFilesTogether got: its first iSettled files have their outcomes, and it began the
// first iBegun (the rest it never looked at).
struct TTogether
{
    qsizetype iSettled = 0;
    qsizetype iBegun = 0;
};

// What MakeFilesTogether makes the files with.
struct TTogetherServices
{
    const TGoOn &goOn;
    const TJobServices &services;
    TFileSystem &fs;
    TWriter &writer;
    const TByteSink &onBytes;
};

// Makes the files of jobs (each with its outcome), all in one folder, each as MakeCurrentFile
// makes it: its free space asked first, then its bytes made into the writer's buffer after those
// of the files before it; the system is then handed all of them at once. A file that finds no
// room or fails ends it: the files after it are not begun.
void MakeFilesTogether(std::span<TGenerationJob *const> jobs,
                       std::span<TFileOutcome *const> outcomes, const TTogetherServices &with,
                       TTogether &progress);

// MakeFilesTogether; when it throws, the files it began and did not tell failed for the reason
// thrown. Returns how many it began (the first always).
qsizetype MakeFilesTogetherCaught(std::span<TGenerationJob *const> jobs,
                                  std::span<TFileOutcome *const> outcomes,
                                  const TTogetherServices &with);
