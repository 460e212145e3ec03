#pragma once

// What the fault tests share: the faults a free-space query can meet (the same four that the
// preloaded library gives the command-line program), the table of faults that both front ends
// go through, and the one check that what a front end reported is what is on disk.

#include "engine/file_system.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

// What a free-space query below the fault folder does.
enum class TCheckFault
{
    None,
    Eio,    // fails (EIO); the engine's seam answers -1
    Plenty, // claims 1 TiB available
    Fill,   // answers truthfully, then the file system is filled up
    Stop    // answers truthfully, then the action of the case runs while the job waits
};

// A file system that passes everything to the system's own, but gives the free-space queries
// below sPrefix the fault asked for, from query number iAfter (counted from 0) on; Fill and Stop
// act on that one query only.
class TFaultyFileSystem final : public TFileSystem
{
public:
    QString sPrefix;
    TCheckFault iFault = TCheckFault::None;
    int iAfter = 0;
    QString sFiller;               // Fill: the file that fills the file system
    std::function<void()> aAtStop; // Stop: what happens while the job waits in the query
    int iQueries = 0;

    std::unique_ptr<TOutputFile> CreateOutputFile(const QString &sPath, QString *sReason) override;
    qint64 FreeSpaceOfFolder(const QString &sFolder) override;
    qint64 FreeSpaceOfDrive(int driveNumber) override;
    QString MountPoint(const QString &sPath) override;
    bool MakePath(const QString &sFolder) override;
    bool MakePathWithReason(const QString &sFolder, QString *sReason) override;
    bool FolderExists(const QString &sPath) override;
};

// Writes sPath until the file system holding it refuses more (at most 1 GiB).
void FillFileSystem(const QString &sPath);

// What happens to the paused job's folder.
enum class TFaultAction
{
    None,
    DeleteFolder,   // the target folder goes, with everything in it
    RemountReadOnly // the mounted file system becomes read-only
};

// One fault, met by a job of iCount files of iSize bytes of the letter 'Q'.
struct TFaultCase
{
    const char *sName;
    const char *sMountOptions;
    const char *sTarget;  // below the mount point; "" is the mount point itself
    bool bMakeTarget;     // the folder exists before the job
    bool bReadOnlyBefore; // the file system is read-only before the job
    int iCount;
    qint64 iSize;
    TCheckFault iFault;
    int iAfter;
    TFaultAction iAction;  // with TCheckFault::Stop
    QStringList aStatuses; // every file's status, in order
    const char *sReason;   // the reason shown for the "Failed" file, if there is one
    int iExitStatus;       // the command-line program's
};

const std::vector<TFaultCase> &FaultCases();

// The letter the fault jobs write.
inline constexpr char kFaultLetter = 'Q';

// One file as a front end reported it.
struct TFileOutcome
{
    QString sName;
    QString sPath;
    qint64 iSize = 0;           // the size asked for
    QString sStatus;            // "Done", "Failed", "Cancelled" (anything else is a fault)
    qint64 iBytesReported = -1; // what the front end says it wrote; -1 when it says nothing
};

// Checks that every file is either complete and "Done" or reported "Cancelled"/"Failed" as the
// last one, and that the disk holds exactly that: a "Done" file has its size and every byte
// right; a "Failed" or "Cancelled" file is at most its size, holds only right bytes, and holds at
// least what the front end says it wrote. With bFolderGone the "Done" files went with their
// folder.
void ExpectReportMatchesDisk(const std::vector<TFileOutcome> &outcomes, char byte,
                             bool bFolderGone = false);

// Every file of a folder is complete: iSize bytes of byte. Returns how many there were.
int ExpectCompleteFiles(const QString &sFolder, qint64 iSize, char byte);

// The tally for the closing line of the run: faults injected and files checked.
struct TFaultTally
{
    int iFaults = 0;
    int iFiles = 0;
};
TFaultTally &FaultTally();

// The system's text for an errno value.
QString ErrnoText(int error);
