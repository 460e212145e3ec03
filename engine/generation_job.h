#pragma once

#include "engine/block_content.h"
#include "engine/file_hash.h"
#include "engine/file_status.h"
#include "engine/free_space.h"
#include "engine/io_engine.h"
#include "engine/job_messages.h"
#include "engine/paths.h"
#include "engine/tree_layout.h"

#include <QChar>
#include <QString>
#include <QtGlobal>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>

class TFileSystem;
class TRandomSource;

// Identifies a row of the front end's progress list; kNoRow when none.
using TListRowId = qint64;
inline constexpr TListRowId kNoRow = -1;

// The record of one job, created empty when the run begins.
struct TGenerationJob
{
    QString sTmp; // status of the current file, handed to SetFileRowStatus
    TFileStatus iStatus = TFileStatus::None; // sTmp's type, set with it (SetFileStatus)
    qint64 iFileSizeToWrite = 0;   // current file's size in bytes; while writing, bytes left
    QString sCurrentFileName;      // current file's name, without folder
    TListRowId aListItem = kNoRow; // the current file's row, set by AddFileRow
    quint16 iFileNameType = 0;     // 0 ordinal, 1 size appended, 2 random string appended
    QString sBaseFileName;         // name template
    qint64 iSizeEnd = 0;           // random sizes: the second bound, in units
    qint64 iCurrentFileSize = 0;   // current file's size, in units
    qint64 iSizeIncrease = 0;      // growing sizes: the step per file, in units
    qint64 iSizeStart = 0;         // growing: first size; random: first bound; in units
    quint16 iFileSizeType = 0;     // 0 same size, 1 growing, 2 random between two bounds
    qint32 iMulti = 0;             // bytes per unit
    QChar sCharToWrite;            // its low 8 bits fill the file
    bool bUseRandomData = false;   // content is random letters
    bool bCont = false;            // a drive was found; then, per file: the file fits
    QString sDriveLetter;          // drive part of the target folder
    QString sDirectoryToWriteTo;   // target folder, always ending in the path delimiter
    qint32 iFileNumber = 0;        // number of files to create
    QString sFolderFailure;        // why the target folder could not be made; empty when it was
    bool bUseRandomBytes = false;  // content is random bytes from iRandomBytesSeed
    quint64 iRandomBytesSeed = 0;  // seed of the random-bytes generator
    qint32 iOrdinalWidth = 0;      // ordinal names: digits at least, led by zeros
    QChar sDecimalSymbol;          // size names: the decimal symbol; null: the user's
    qint64 iFreeSpace = -1;        // the last free-space answer for the current file; -1 none
    bool bNoRoom = false;          // the failure reported ran out of room (space, inodes, quota)
    TJobFailure aFailure;          // the failure reported, for a front end to word as its own
    // Files from streams of their own: sizes, random names and content are drawn per file from
    // aContentShape.iSeed, random bytes in blocks of that shape.
    bool bFileStreams = false;
    TContentShape aContentShape;
    qint32 iCurrentFileIndex = 0;         // the current file's number in the job
    qint32 iFirstFile = 0;                // the first file's number this job makes
    qint32 iFileStep = 1;                 // what the numbers of the files it makes go up by
    qint32 iLastFile = -1;                // the number of the job's last file (every shard's)
    std::optional<qint64> iLastFileBytes; // set: the last file's size in bytes, whatever the mode
    TTreeLayout aLayout;                  // where files go below the target folder
    QString sCurrentFolder;       // the current file's folder below the target, ending in '/'
    QByteArray aFileHash;         // the current file's digest when the job hashes, else empty
    qint64 iFileLength = 0;       // the current file's whole size in bytes
    qint64 iFileBytesWritten = 0; // bytes of the current file put out so far
};

// The two flags a job shares with the front end that started it, each read and written whole.
struct TJobFlags
{
    std::atomic<bool> bCanContinue{true};
    std::atomic<bool> bGeneratingFiles{false};
};

// What a job asks of its front end. The job calls each step and waits until it has returned;
// a window front end runs them on its own thread. An exception thrown by a step propagates into
// the job, which then ends as every job ends.
class JobWindowSteps
{
public:
    virtual ~JobWindowSteps() = default;

    virtual void ShowJobStarted(TGenerationJob &job) = 0;  // sets iFileNumber
    virtual void ReadDestination(TGenerationJob &job) = 0; // sets folder, drive, bCont
    virtual void ReadJobOptions(TGenerationJob &job) = 0;  // content, size, naming; makes folder
    virtual void AddFileRow(TGenerationJob &job) = 0;      // row with name, size, "Generating ..."
    virtual void ReportDiskFull(TGenerationJob &job, const QString &sMessage) = 0;
    virtual void SetFileRowStatus(TGenerationJob &job) = 0; // sTmp into the row's status
    virtual void ReportNoDrive(TGenerationJob &job, const QString &sMessage) = 0;
    virtual void ShowJobEnded(TGenerationJob &job) = 0; // the start button again

    // The disk-full and no-drive warnings, and a file that could not be made or an error the job
    // met: sMessage is the whole text to show; job.aFailure is what it tells.
    virtual void ReportJobFailed(TGenerationJob &job, const QString &sMessage) = 0;
};

// How a file's space is had.
enum class TAllocation
{
    Write,
    Preallocate,
    Sparse,
    Reserve, // zero content only: the space reserved, no byte written
};

// When the files made are put on stable storage (fsync), as dd's conv=fsync and fio's
// end_fsync and fsync do.
enum class TSyncMode
{
    None, // left to the system
    End,  // every file, every folder made and the target folder once all files are made
    File, // each file before it is done; the folders once all files are made
};

// Services and options of a run; the defaults are the window's.
struct TJobServices
{
    TFileSystem *aFileSystem = nullptr; // nullptr: SystemFileSystem(aIo)
    // How the system's file services write (the back end by name, direct I/O); the window's
    // default is the system's default back end, without direct I/O.
    TIoSettings aIo;
    bool bPauseBeforeChunk = true; // the 1 ms pause before every chunk
    // How the job's thread pauses; the thread sleeps unless a test listens instead.
    std::function<void(std::chrono::milliseconds)> aPause = [](std::chrono::milliseconds length) {
        std::this_thread::sleep_for(length);
    };
    // Called on the job's thread with the bytes put out since the last call: after each write,
    // or now and then while several writers are at work.
    std::function<void(qint64)> aOnBytesWritten;
    TPathRules iPathRules = NativePathRules(); // free-space query, delimiter, refused names
    // A file that exists under a generated name (anything at that name) is left as it is and
    // its row says "Skipped"; the job goes on with the next file. Off: it is replaced.
    bool bNoClobber = false;
    // Set: asked about each file before its free space is, on the thread that makes it. True
    // leaves whatever is at the file's name as it is and its row says "Skipped" (a digest put in
    // aFileHash is the file's); false makes the file as usual.
    std::function<bool(TGenerationJob &)> aLeaveAsItIs;
    // Random letters go out in one chunk per letter, a quarter of the file. Set, a chunk longer
    // than 20 MiB is written as pieces of at most 20 MiB of its letter, and a stop takes effect
    // between them; the bytes are the same either way.
    bool bStopBetweenPieces = false;
    // Set: every file is hashed as it is written; its digest is in aFileHash when its row's
    // status is set.
    std::optional<THashKind> iHash;
    // How a file's space is had: by writing it (the default), reserved whole first and then
    // written, or, for zero content only, set to its length without writing (a sparse file).
    TAllocation iAllocation = TAllocation::Write;
    // Files written at once, each by a writer thread of its own, when every file comes from
    // streams of its own. The steps are still called on the job's thread, a file's row at a
    // time in file order once it has ended; a stop, a full disk or a failed file ends every
    // writer after its current piece, and files not begun are not reported. Where the file
    // services make many small files at once (TFileSystem::MakesFilesTogether), a writer takes
    // the files of up to 64 KiB that follow in its folder, up to 256 KiB in all, as its current
    // piece: a stop comes after them, and after a file of theirs that failed or found no room
    // the rest are not begun. At most kFilesAheadPerWriter files a writer are planned and not
    // yet reported, and with folders below the target as many again as a folder holds, up to
    // kFolderFilesAheadPerWriter more: so that each writer can keep to a folder of its own.
    qint32 iWriters = 1;
    // When the files are synced. A file whose sync fails is a failed file; with End, once every
    // file is made each is opened again by its name, synced and closed, and then its folders.
    TSyncMode iSync = TSyncMode::None;
    // Once every file is made, each must still be the file made at its name below the target
    // folder (not removed, not replaced): one that is not fails the job. A target folder held
    // from the start and removed by then always does.
    bool bCheckMadeFiles = false;
    // When the free space is asked: before every file (the window's way), or only when the bytes
    // the job's writers began since the last answer, with the next file's, could take half of it
    // (TFreeSpaceBudget). Either way a file begins only when the answer, less those bytes, is
    // larger than it.
    TFreeSpaceAsking iFreeSpaceAsking = TFreeSpaceAsking::EveryFile;
    // How a file a stop came near is told: as the job went on (the window's way), or by what is
    // on disk, the same for every number of writers.
    TStatusRule iStatusRule = TStatusRule::WhileGoingOn;
};

inline constexpr qint32 kFilesAheadPerWriter = 32;
inline constexpr qint32 kFolderFilesAheadPerWriter = 4096;

// The length of each run of one letter in a file of random letters fileLength bytes long: every
// run has the next letter drawn, the last run is cut at the file's end.
qint64 LetterRunLength(qint64 fileLength);

// The job's whole life: reads its settings through the steps, writes every file, reports each
// file's status and always ends through ShowJobEnded with bGeneratingFiles cleared.
void RunGenerationJob(JobWindowSteps &steps, TJobFlags &flags, const TJobServices &services = {});
