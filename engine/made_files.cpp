#include "engine/made_files.h"

#include "engine/file_system.h"
#include "engine/job_failure.h"
#include "engine/job_messages.h"

#include <QSet>
#include <memory>

namespace {

// The folders below the target that hold sPath (a path below it), innermost first: "a/b/c"
// gives "a/b/" and "a/".
QStringList FoldersOf(const QString &sPath)
{
    QStringList folders;
    for (qsizetype slash = sPath.lastIndexOf(QLatin1Char('/')); slash > 0;
         slash = sPath.lastIndexOf(QLatin1Char('/'), slash - 1))
        folders << sPath.left(slash + 1);
    return folders;
}

// A file told done that is lost after all: its row is told again, "Failed", with the message.
void ReportLostFile(JobWindowSteps &steps, TGenerationJob &job, const TMadeFiles::TFile &file,
                    const QString &sReason)
{
    job.sCurrentFolder = file.sFolder;
    job.sCurrentFileName = file.sName;
    job.aListItem = file.aRow;
    job.iFileLength = file.iLength;
    job.iFileBytesWritten = file.iLength;
    job.iFileSizeToWrite = 0;
    job.aFileHash.clear();
    job.bNoRoom = false;
    bool rowOpen = file.aRow != kNoRow;
    ReportFailure(steps, job, rowOpen,
                  NotWritten({job.sDirectoryToWriteTo + file.Path(), sReason}));
}

// Each file made must still be at its name in target (held anew), synced there when sync is
// set; each one that is not is reported lost. The folders below target that hold them, each
// once, go into folders. False when any was lost.
bool CheckMadeFiles(JobWindowSteps &steps, TGenerationJob &job, TFolder &target,
                    const TMadeFiles &made, bool sync, QStringList &folders)
{
    bool kept = true;
    QSet<QString> seen;
    for (const TMadeFiles::TFile &file : made.Files()) {
        QString reason;
        const TMadeFileState state =
            target.CheckMadeFile(file.Path(), file.aIdentity, sync, &reason);
        if (state == TMadeFileState::Failed || state == TMadeFileState::Elsewhere) {
            if (state == TMadeFileState::Failed && sync)
                reason = NotSyncedReason(reason);
            ReportLostFile(steps, job, file, reason);
            kept = false;
        }
        for (const QString &below : FoldersOf(file.Path())) {
            if (!seen.contains(below)) {
                seen.insert(below);
                folders << below;
            }
        }
    }
    return kept;
}

} // namespace

bool KeepsMadeFiles(const TJobServices &services)
{
    return services.iSync != TSyncMode::None || services.bCheckMadeFiles;
}

QStringList FoldersAbove(TFileSystem &fs, const QString &sFolder)
{
    QStringList above;
    QString current = sFolder;
    while (!fs.FolderExists(current)) {
        const qsizetype slash = current.lastIndexOf(QLatin1Char('/'), current.size() - 2);
        if (slash < 0)
            break;
        current = current.left(slash + 1);
        above << current;
    }
    return above;
}

bool SettleMadeFiles(JobWindowSteps &steps, const TJobServices &services, TGenerationJob &job,
                     TFileSystem &fs, TFolder *held, const TMadeFiles &made,
                     const QStringList &madeAbove)
{
    bool settled = true;
    const auto fail = [&](const TJobFailure &failure) {
        job.bNoRoom = false;
        bool rowOpen = false;
        ReportFailure(steps, job, rowOpen, failure);
        settled = false;
    };
    const QString &target = job.sDirectoryToWriteTo;
    if ((held != nullptr && held->Removed()) ||
        (!made.Files().empty() && !fs.FolderExists(target))) {
        fail({.iKind = TJobFailureKind::FolderRemoved, .sPath = target, .sReason = {}});
        return false;
    }
    if (made.Files().empty() && services.iSync == TSyncMode::None)
        return true;
    // Opened anew: a file is looked for where its path names it now.
    const std::unique_ptr<TFolder> folder = fs.OpenFolder(target);
    const bool sync = services.iSync == TSyncMode::End;
    // All at once first: each file's sync then mostly finds its bytes written and tells how that
    // went. What fails here is told by the syncs of the files and folders it failed for.
    if (sync) {
        QString ignored;
        (void)folder->SyncFileSystem(&ignored);
    }
    QStringList folders;
    settled = CheckMadeFiles(steps, job, *folder, made, sync, folders);
    if (services.iSync == TSyncMode::None)
        return settled;
    folders << QString();
    for (const QString &below : folders) {
        QString reason;
        if (!folder->SyncFolder(below, &reason))
            fail(NotWritten({target + below, NotSyncedReason(reason)}));
    }
    for (const QString &above : madeAbove) {
        QString reason;
        if (!fs.OpenFolder(above)->SyncFolder(QString(), &reason))
            fail(NotWritten({above, NotSyncedReason(reason)}));
    }
    return settled;
}
