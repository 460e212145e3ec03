#pragma once

#include "engine/file_outcome.h"
#include "engine/generation_job.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

class TFileSystem;
class TFolder;

// Whether the job looks at the files it made once all are made (TMadeFiles), and so needs to know
// which file each one was.
bool KeepsMadeFiles(const TJobServices &services);

// The files a job made and told done, kept for the look at them once all are made when the job
// syncs them at the end or checks them (TJobServices::iSync, bCheckMadeFiles).
class TMadeFiles
{
public:
    explicit TMadeFiles(const TJobServices &services) : bKeep(KeepsMadeFiles(services)) {}

    // The job's current file, made as outcome tells; a file left alone is not the job's, unless
    // it was kept as the job's whole file (synced and looked at as the files made are, though
    // which file it is was never told).
    void Add(const TGenerationJob &job, const TFileOutcome &outcome)
    {
        const bool made = !outcome.bSkipped && !outcome.aFailure && !outcome.bDiskFull;
        if (bKeep && (made || outcome.bKept))
            aFiles.push_back({job.sCurrentFolder, job.sCurrentFileName, job.aListItem,
                              job.iFileLength, outcome.aIdentity});
    }

    // A file made: its folder below the target and name, its row, its size and which file it
    // was.
    struct TFile
    {
        QString sFolder;
        QString sName;
        TListRowId aRow = kNoRow;
        qint64 iLength = 0;
        std::optional<TFileIdentity> aIdentity;

        QString Path() const { return sFolder + sName; }
    };
    const std::vector<TFile> &Files() const { return aFiles; }

private:
    bool bKeep;
    std::vector<TFile> aFiles;
};

// The folders that hold sFolder (ending in the path delimiter), innermost first, up to the first
// that is there (included); none when sFolder is there.
QStringList FoldersAbove(TFileSystem &fs, const QString &sFolder);

// Once every file is made: the target folder held from the start (held, may be nullptr) must
// not have been removed; each file made must still be at its name, synced there with
// TSyncMode::End; with syncing, then the folders below the target that hold them, the target
// folder and madeAbove (the folders above it that hold a folder the job made) are synced. A file
// that fails is reported lost; a folder that fails has its message told. False when any failed.
bool SettleMadeFiles(JobWindowSteps &steps, const TJobServices &services, TGenerationJob &job,
                     TFileSystem &fs, TFolder *held, const TMadeFiles &made,
                     const QStringList &madeAbove);
