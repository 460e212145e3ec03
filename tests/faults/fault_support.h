#pragma once

// What the fault tests share: the table of faults that both front ends go through, the place each
// case prepares for its job, the links and refused names both meet, and the one check that what a
// front end reported is what is on disk. The file systems that fail and the mounts come from
// tests/support.

#include "tests/support/faulty_file_system.h"
#include "tests/support/scratch_mount.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <vector>

// One fault, met by a job of iCount files of iSize bytes of the letter 'Q'.
struct TFaultCase
{
    const char *sName = "";
    const char *sMountOptions = "size=8m";
    const char *sTarget = "out";  // below the mount point; "" is the mount point itself
    bool bMakeTarget = false;     // the folder exists before the job
    bool bReadOnlyBefore = false; // the file system is read-only before the job
    int iCount = 0;
    qint64 iSize = 0;
    TCheckFault iFault = TCheckFault::None;
    int iAfter = 0;
    TFaultAction iAction = TFaultAction::None; // with TCheckFault::Stop
    QStringList aStatuses{};                   // every file's status, in order
    const char *sReason = ""; // the reason shown for the "Failed" file, if there is one
    int iExitStatus = 1;      // the command-line program's (3: out of space or inodes)
};

const std::vector<TFaultCase> &FaultCases();

inline void PrintTo(const TFaultCase &fault, std::ostream *out)
{
    *out << fault.sName;
}

// The letter the fault jobs write.
inline constexpr char kFaultLetter = 'Q';

// A test of one fault case: the case's scratch mount, with the target folder made and the file
// system made read-only as the case asks; skipped when the mount cannot be made (not root).
class FaultCaseTest : public ::testing::TestWithParam<TFaultCase>
{
protected:
    void SetUp() override;

    std::unique_ptr<TScratchMount> aMount;
    QString sFolder; // the target folder
};

// What the test does while a job of the case waits in its stopping free-space query: counts the
// complete files into iCompleteAtStop, then deletes the folder or makes the file system read-only.
std::function<void()> ActionAtStop(const TFaultCase &fault, const QString &sFolder,
                                   TScratchMount &mount, int &iCompleteAtStop);

// A test with links at the names File0.txt, ... of its folder: to a file outside ("keep me"),
// to a file that is not there, to a folder outside, to a link in the folder itself and a
// relative one.
class LinksAtTheTargetNamesTest : public ::testing::Test
{
protected:
    void SetUp() override;

    // What the links pointed at is as it was.
    void ExpectLinkTargetsUntouched() const;

    QTemporaryDir aDir;
    QString sOutside;
    QString sFolder;
    QStringList aLinks; // their targets, in order
};

// File-name templates that would make a name outside the folder, or no name.
struct TRefusedName
{
    const char *sName = "";
    const char *sTemplate = "";
};
const std::vector<TRefusedName> &RefusedNames();

inline void PrintTo(const TRefusedName &name, std::ostream *out)
{
    *out << name.sTemplate;
}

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
