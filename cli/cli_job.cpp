/*
 * Carries a generation job's events to the command line as file lines, progress, a manifest, error
 * messages and an exit status. AddFileRow opens a file's record in aCounts, OnBytesWritten adds to
 * the byte total, and SetFileRowStatus closes the record, prints its line and hands its hash to
 * the manifest. Signals, failed output and a failed manifest all stop the job by lowering
 * aFlags.bCanContinue, and aPeers is polled with the same flags. What went wrong stays in bFailed,
 * bDiskFull, bManifestFailed and iOutputError, which Outcome and ExitStatus weigh at the end, so
 * EndManifest has to come before the summary.
 */
#include "cli/cli_job.h"

#include "cli/cli_signals.h"
#include "cli/cli_size_text.h"
#include "cli/error_line.h"
#include "cli/exit_status.h"
#include "cli/json_lines.h"
#include "cli/manifest_path.h"
#include "cli/shard_env.h"
#include "engine/file_plan.h"
#include "engine/file_status.h"
#include "engine/file_system.h"
#include "engine/job_settings.h"
#include "engine/kept_file.h"
#include "engine/manifest_interleave.h"
#include "engine/manifest_writer.h"
#include "engine/random_source.h"
#include "engine/saturating.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <limits>
#include <optional>
#include <random>
#include <system_error>

namespace {

QString ErrorText(int error)
{
    return QString::fromStdString(std::generic_category().message(error));
}

// The command line's own words for what stopped the job; sMessage, the window's text, for what
// it has no words of its own for.
QString CliFailureText(const TJobFailure &failure, const QString &sMessage)
{
    switch (failure.iKind) {
    case TJobFailureKind::NotWritten:
        return QStringLiteral("cannot write %1: %2").arg(failure.sPath, failure.sReason);
    case TJobFailureKind::FolderRemoved:
        return QStringLiteral("the folder %1 was removed while its files were made")
            .arg(failure.sPath);
    case TJobFailureKind::Other:
        break;
    }
    return failure.sReason.isEmpty() ? sMessage : failure.sReason;
}

} // namespace

TCliSteps::TCliSteps(const TCliOptions &options, TJobFlags &flags, const TCliOutput &output,
                     TFileSystem &fileSystem)
    : TSettingsSteps(options.aSettings, fileSystem), aOptions(options), aFlags(flags),
      aOutput(output), aProgress(Settings(), aCounts, aClock)
{
    aProgress.SetLive(output.aLive, output.bClearToEnd);
    aProgress.SetPlain(output.aPlain != nullptr);
    aProgress.SetRateTold(!WritesNoBytes(options.iAllocation));
    // Started here as well, so that a run ending before ShowJobStarted still has a valid elapsed
    // time to report.
    aClock.start();
}

void TCliSteps::DrawLiveLine(bool force)
{
    aProgress.Draw(force);
}

void TCliSteps::ClearLiveLine()
{
    aProgress.Clear();
}

void TCliSteps::PrintPlainLine(bool force)
{
    if (const std::optional<QByteArray> line = aProgress.PlainLine(force))
        WriteLine(aOutput.aPlain, *line);
}

// Runs at file boundaries. The peers are polled last, so the flags handed to them already carry a
// stop found here.
void TCliSteps::StopIfRequested()
{
    if (StopRequested() || iOutputError != 0)
        aFlags.bCanContinue.store(false);
    if (aPeers != nullptr)
        aPeers->Poll(aFlags);
}

void TCliSteps::StopOthers()
{
    // The other processes of a spread job are stopped before this one tells why it ends.
    if (aPeers == nullptr)
        return;
    aFlags.bCanContinue.store(false);
    aPeers->Poll(aFlags);
}

void TCliSteps::ShowJobStarted(TGenerationJob &job)
{
    // Drops the time since construction, so that the figures count from the start of the job.
    aClock.restart();
    aProgress.Begin();
    // A shard's total is its own share of the files; Outcome compares the done and skipped counts
    // with it.
    aCounts.iFilesTotal = ShardFileCount(Settings());
    // A stop that came before the job began leaves nothing to do.
    TSettingsSteps::ShowJobStarted(job);
    if (StopRequested())
        job.iFileNumber = 0;
}

void TCliSteps::ReadJobOptions(TGenerationJob &job)
{
    TSettingsSteps::ReadJobOptions(job);
    StopIfRequested();
}

void TCliSteps::AddFileRow(TGenerationJob &job)
{
    StopIfRequested();
    aCounts.sCurrentName = job.sCurrentFileName;
    sCurrentFolder = job.sCurrentFolder;
    sTargetFolder = job.sDirectoryToWriteTo;
    aCounts.iCurrentSize = job.iFileLength;
    // Taken as true until ReportDiskFull or TakeKeptFile learns otherwise; CountEndedFile lists a
    // file as partial only while this holds.
    bCurrentCreated = true;
    aCounts.bFileOpen = true;
    // The row number is the count of files ended before this one. With two ended, the third file
    // gets 2; once it is told the count is 3, and 2 < 3 is how RecountLostFile knows that a file
    // was told before.
    job.aListItem = aCounts.iFilesEnded;
    DrawLiveLine(false);
    PrintPlainLine(false);
}

void TCliSteps::ReportDiskFull(TGenerationJob &job, const QString &)
{
    StopOthers();
    // The file was never begun.
    bCurrentCreated = false;
    // No free bytes out of no capacity is not a full disk but a file system that can take no
    // files, so it counts as a failure and not as want of room.
    if (job.iFreeSpace == 0 && FileSystem().CapacityOfFolder(job.sDirectoryToWriteTo) == 0) {
        ReportCannotHoldFiles(job);
        return;
    }
    bDiskFull = true;
    // A negative figure means that the space could not be told. bDiskFull is set all the same, so
    // the run ends as one without room.
    if (job.iFreeSpace < 0) {
        Complain(QStringLiteral("the free space for %1 cannot be told; it is not written")
                     .arg(CurrentPath()));
        return;
    }
    Complain(QStringLiteral("not enough free disk space for %1: it takes %2 bytes (%3) and only "
                            "%4 bytes (%5) are free")
                 .arg(CurrentPath())
                 .arg(job.iFileSizeToWrite)
                 .arg(CliSizeText(job.iFileSizeToWrite))
                 .arg(job.iFreeSpace)
                 .arg(CliSizeText(job.iFreeSpace)));
}

void TCliSteps::ReportCannotHoldFiles(const TGenerationJob &job)
{
    // Outcome looks at bFailed before bDiskFull, and SetFileRowStatus uses it to show the file as
    // Failed whatever status the job gave it.
    bFailed = true;
    const QString reason =
        !job.sFolderFailure.isEmpty()
            ? job.sFolderFailure
            : QStringLiteral("its file system holds no files (it has no blocks at all)");
    sFailure = QStringLiteral("cannot write %1: %2").arg(CurrentPath(), reason);
    Complain(sFailure);
}

// Returns true when the file on disk is to be left as it is. The two reasons for that are told
// apart later by aKept: a file found whole has its index there, one whose check was cut short by a
// stop does not. The callback lets a stop break off the reading of a long file.
bool TCliSteps::KeepWholeFile(TGenerationJob &job)
{
    const TKeptCheck check = CheckKeptJobFile(job, Settings(), aOptions.iHash,
                                              [this] { return aFlags.bCanContinue.load(); });
    if (check.iVerdict == TKeptVerdict::NotWhole)
        return false;
    // A file a stop left unread is left as it is too, and told as not done.
    if (check.iVerdict == TKeptVerdict::Whole) {
        // The hash found by the check is kept, so a file that is not written again still gets its
        // manifest line.
        job.aFileHash = check.aHex;
        const std::lock_guard<std::mutex> lock(aKeptMutex);
        aKept.insert(job.iCurrentFileIndex);
    }
    return true;
}

void TCliSteps::RecountLostFile(const TGenerationJob &job)
{
    // A file told done and lost once all were made (its sync failed, or it is no longer at its
    // name): told again with its new status, and no longer counted done.
    if (aCounts.bFileOpen || job.aListItem == kNoRow || job.aListItem >= aCounts.iFilesEnded)
        return;
    // Takes back the earlier count so that SetFileRowStatus can count the file afresh: with five
    // ended this leaves four, and the caller's increment makes it five again.
    --aCounts.iFilesEnded;
    --aCounts.iFilesDone;
    aCounts.sCurrentName = job.sCurrentFileName;
    sCurrentFolder = job.sCurrentFolder;
    aCounts.iCurrentSize = job.iFileLength;
    // The subtraction is limited to what is there, because a sum that was capped on the way up
    // could otherwise fall below zero.
    aCounts.iSizesBefore -= std::min(aCounts.iSizesBefore, aCounts.iCurrentSize);
}

bool TCliSteps::TakeKeptFile(TGenerationJob &job)
{
    // With --resume, the files left as they are were found whole, or were not read to the end.
    if (!aOptions.bResume || job.iStatus != TFileStatus::Skipped)
        return false;
    const std::lock_guard<std::mutex> lock(aKeptMutex);
    // Looks the index up and takes it out in one step, under the lock that KeepWholeFile uses to
    // put it in.
    const bool kept = aKept.remove(job.iCurrentFileIndex);
    if (!kept) {
        // The file was not read to its end, so it may not pass as skipped. The status changes
        // before CountEndedFile sees it, and clearing bCurrentCreated keeps the file out of the
        // partial list.
        SetFileStatus(job, TFileStatus::Cancelled);
        bCurrentCreated = false;
    }
    return kept;
}

// Has to run after TakeKeptFile, which can change the status. A file short of its size is listed
// as partial unless it failed with nothing written: of 1000 bytes, one that failed after 400 is
// listed and one that failed at 0 is not, while one cancelled at 0 is listed if it was created.
// Returns what stands at the path of a file left alone, for the JSON line.
QString TCliSteps::CountEndedFile(const TGenerationJob &job, bool bKept)
{
    if (job.iStatus == TFileStatus::Done || bKept)
        ++aCounts.iFilesDone;
    else if (job.iStatus == TFileStatus::Skipped)
        ++aCounts.iFilesSkipped;
    if (bKept)
        ++iFilesKept;
    // What a file was skipped for is told with it: it was not the job's to replace.
    const bool leftAlone = job.iStatus == TFileStatus::Skipped && !bKept;
    QString found = leftAlone ? WhatIsAt(CurrentPath()) : QString();
    if (leftAlone)
        Complain(QStringLiteral("skipped %1: %2")
                     .arg(CurrentPath(), found.isEmpty() ? QStringLiteral("nothing is there now")
                                                         : found + QStringLiteral(" is there")));
    // Planned sizes can add up past the integer range, so the sum stops at its limit instead of
    // wrapping.
    aCounts.iSizesBefore = SaturatingSum(aCounts.iSizesBefore, aCounts.iCurrentSize);
    // A file left behind not whole: the run ends with it. A file left alone is not one.
    if (job.iStatus != TFileStatus::Done && job.iStatus != TFileStatus::Skipped &&
        bCurrentCreated && job.iFileBytesWritten < aCounts.iCurrentSize &&
        (job.iFileBytesWritten > 0 || job.iStatus != TFileStatus::Failed))
        aPartials.push_back({CurrentPath(), job.iFileBytesWritten, aCounts.iCurrentSize});
    return found;
}

void TCliSteps::TakeManifestLine(const TGenerationJob &job)
{
    if (aSink == nullptr || bManifestFailed)
        return;
    QString reason;
    const QByteArray manifestLine =
        ManifestLine(job.aFileHash, sCurrentFolder + aCounts.sCurrentName);
    if (aSink->TakeLine(job.iCurrentFileIndex, manifestLine, &reason))
        return;
    // Makes later calls return at once, so the trouble is told a single time, and the flag lowered
    // below ends the job.
    bManifestFailed = true;
    // Remembered apart from the failure, since Outcome answers DiskFull for a manifest that ran
    // out of room and Failed for other causes.
    bManifestNoRoom = aSink->NoRoom();
    Complain(QStringLiteral("cannot write the manifest %1: %2").arg(aOptions.sManifest, reason));
    aFlags.bCanContinue.store(false);
}

// The status comes as an argument because it can differ from job.iStatus when the target cannot
// hold files. JSON takes precedence over plain file lines, and after an output error neither is
// written.
void TCliSteps::PrintFileLine(const TGenerationJob &job, TFileStatus iStatus, bool bKept,
                              bool bHashed, const QString &sFound)
{
    if (iOutputError != 0)
        return;
    if (aOptions.bJson) {
        QJsonObject line = NewJsonLine(TJsonLine::File);
        InsertPlace(line, CurrentPath(), sCurrentFolder + aCounts.sCurrentName);
        if (bHashed)
            line.insert(HashKindName(*aOptions.iHash), QString::fromLatin1(job.aFileHash));
        line.insert(QStringLiteral("size"), aCounts.iCurrentSize);
        line.insert(QStringLiteral("status"), FileStatusWord(iStatus, bKept));
        if (!sFound.isEmpty())
            line.insert(QStringLiteral("found"), sFound);
        line.insert(QStringLiteral("bytes_written"), job.iFileBytesWritten);
        if (IsShard(Settings()))
            line.insert(QStringLiteral("shard"), ShardText(Settings().aShard));
        PutFileLine(CompactJson(line));
    } else if (aOutput.bFileLines) {
        const QString status = bKept ? QStringLiteral("Kept") : FileStatusText(iStatus);
        PutFileLine(QStringLiteral("%1  %2  %3")
                        .arg(aCounts.sCurrentName, CliSizeText(aCounts.iCurrentSize), status)
                        .toLocal8Bit());
    }
    FlushSoon();
}

// A line that PassLine accepts is not written here, so it does not appear twice.
void TCliSteps::PutFileLine(const QByteArray &line)
{
    if (aPeers == nullptr || !aPeers->PassLine(line))
        WriteLine(aOutput.aOut, line);
}

void TCliSteps::WritePassedLines(const QByteArray &lines)
{
    if (iOutputError != 0)
        return;
    // WriteLine adds one newline after the whole block, so the block must come without its last
    // one or an empty line would follow.
    WriteLine(aOutput.aOut, lines);
    FlushSoon();
}

// The order matters: an earlier count is undone before the new one is made, and the kept check
// settles the status before the counting reads it. The manifest gets its line before the file line
// is printed, so a manifest error is told first.
void TCliSteps::SetFileRowStatus(TGenerationJob &job)
{
    RecountLostFile(job);
    ++aCounts.iFilesEnded;
    aCounts.bFileOpen = false;
    const bool kept = TakeKeptFile(job);
    const QString found = CountEndedFile(job, kept);

    // A target that cannot hold files failed the file; it was not stopped for want of room.
    const bool done = job.iStatus == TFileStatus::Done;
    // A file that did finish stays Done even when bFailed was set by another.
    const TFileStatus status = bFailed && !done ? TFileStatus::Failed : job.iStatus;
    const bool hashed = (done || kept) && !job.aFileHash.isEmpty() && aOptions.iHash;
    if (hashed)
        TakeManifestLine(job);
    PrintFileLine(job, status, kept, hashed, found);
    DrawLiveLine(false);
    StopIfRequested();
}

void TCliSteps::ReportNoDrive(TGenerationJob &job, const QString &sMessage)
{
    // Filling in a reason makes CliFailureText use it; with an empty one it would fall back to the
    // window's message.
    job.aFailure = {.iKind = TJobFailureKind::Other,
                    .sPath = job.sDirectoryToWriteTo,
                    .sReason = QStringLiteral("the drive of the target folder cannot be told")};
    ReportJobFailed(job, sMessage);
}

void TCliSteps::ShowJobEnded(TGenerationJob &)
{
    ClearLiveLine();
}

void TCliSteps::ReportJobFailed(TGenerationJob &job, const QString &sMessage)
{
    // Out of space, inodes or quota while writing counts as no room, like the check before;
    // the line adds what the file got of its size and what is free now.
    StopOthers();
    sFailure = CliFailureText(job.aFailure, sMessage);
    if (!job.bNoRoom) {
        bFailed = true;
        Complain(sFailure);
        return;
    }
    // bFailed is left alone here, because Outcome tests it first and would hide the want of room.
    bDiskFull = true;
    const qint64 free = FileSystem().FreeSpaceOfFolder(job.sDirectoryToWriteTo);
    Complain(QStringLiteral("%1 (%2 of %3 bytes written, %4 bytes free)")
                 .arg(sFailure)
                 .arg(job.iFileBytesWritten)
                 .arg(job.iFileLength)
                 .arg(free >= 0 ? QString::number(free) : QStringLiteral("unknown")));
}

// Call it after the last file has ended, since the decision to hold the manifest back rests on the
// final counts. A manifest that failed earlier is abandoned without a second message.
void TCliSteps::EndManifest()
{
    if (aManifest == nullptr)
        return;
    QString reason;
    if (bManifestFailed) {
        aManifest->Abandon();
    } else if (const std::optional<QString> heldBack =
                   ManifestHeldBack(aOptions.sManifest, aCounts.iFilesDone, aCounts.iFilesSkipped,
                                    aCounts.iFilesTotal, bFailed)) {
        aManifest->Abandon();
        Complain(*heldBack);
    } else if (!aManifest->Commit(&reason)) {
        bManifestFailed = true;
        bManifestNoRoom = aManifest->Fault() == TManifestFault::NoRoom;
        Complain(
            QStringLiteral("cannot write the manifest %1: %2").arg(aOptions.sManifest, reason));
    }
}

void TCliSteps::Complain(const QString &sMessage)
{
    WriteLine(aOutput.aErr, ErrorLine(sMessage));
}

void TCliSteps::OnBytesWritten(qint64 bytes)
{
    aCounts.iBytesWritten = SaturatingSum(aCounts.iBytesWritten, bytes);
    DrawLiveLine(false);
    PrintPlainLine(false);
    // Polling at each piece lets word pass between the processes during a long file, not just
    // between files.
    if (aPeers != nullptr)
        aPeers->Poll(aFlags);
}

// The first match wins, so a real failure outranks want of room, and both outrank a stop. Skipped
// files count as dealt with: of 10 files, 7 done and 2 skipped make 9 and mean Cancelled, while 8
// done and 2 skipped mean Done, though ExitStatus still answers Failed for the skipped ones.
TCliOutcome TCliSteps::Outcome() const
{
    if (bFailed)
        return TCliOutcome::Failed;
    if (bDiskFull)
        return TCliOutcome::DiskFull;
    // A manifest that could not be written fails the run as a file would.
    if (bManifestFailed)
        return bManifestNoRoom ? TCliOutcome::DiskFull : TCliOutcome::Failed;
    if (aCounts.iFilesDone + aCounts.iFilesSkipped < aCounts.iFilesTotal)
        return TCliOutcome::Cancelled;
    return TCliOutcome::Done;
}

// An output error is weighed before Cancelled because CheckOutput itself stops the job; the other
// way round, a broken pipe would be told as an ordinary stop.
int TCliSteps::ExitStatus() const
{
    switch (Outcome()) {
    case TCliOutcome::Failed:
        return ExitCode(TExitStatus::Failed);
    case TCliOutcome::DiskFull:
        return ExitCode(TExitStatus::NoRoom);
    case TCliOutcome::Cancelled:
    case TCliOutcome::Done:
        break;
    }
    // Output that could not be written is a failure of its own, whether or not the files were
    // all made; so is a manifest that could not be.
    if (iOutputError != 0 || bManifestFailed)
        return ExitCode(TExitStatus::Failed);
    if (Outcome() == TCliOutcome::Cancelled)
        return ExitCode(TExitStatus::Stopped);
    // Files left alone were not made.
    return ExitCode(aCounts.iFilesSkipped > 0 ? TExitStatus::Failed : TExitStatus::Done);
}

TCliFigures TCliSteps::Figures() const
{
    return {.iFilesDone = aCounts.iFilesDone,
            .iFilesSkipped = aCounts.iFilesSkipped,
            .iFilesTotal = aCounts.iFilesTotal,
            .iBytesWritten = aCounts.iBytesWritten,
            .iNanoseconds = aClock.nsecsElapsed(),
            .iOutcome = Outcome(),
            .iExitStatus = ExitStatus()};
}

void TCliSteps::FlushOutput()
{
    // Cleared so that CheckOutput does not take an older error for the cause of this flush; if it
    // stays 0 after a failure, EIO stands in.
    errno = 0;
    std::fflush(aOutput.aOut);
    CheckOutput();
}

void TCliSteps::TellPartialFile()
{
    ClearLiveLine();
    if (!aPartials.empty())
        Complain(PartialFileText(aPartials));
}

// With whole given, the summary tells those figures instead of this process's own, and the count
// of kept files is left out. The last flush can still set iOutputError, so the exit status has to
// be read after this call.
void TCliSteps::PrintSummary(const TCliFigures *whole)
{
    ClearLiveLine();
    PrintPlainLine(true);
    // Read before the flush, so that a slow reader of the output does not lengthen the job's time.
    const qint64 ownElapsed = aClock.nsecsElapsed();

    // Output that could not be written has its error told, and the summary goes to stderr.
    errno = 0;
    std::fflush(aOutput.aOut);
    CheckOutput();
    if (iOutputError != 0)
        Complain(QStringLiteral("write error: %1").arg(ErrorText(iOutputError)));
    FILE *const to = iOutputError != 0 ? aOutput.aErr : aOutput.aOut;
    TSummaryFacts facts;
    facts.aFigures = whole != nullptr ? *whole : Figures();
    if (whole == nullptr)
        facts.aFigures.iNanoseconds = ownElapsed;
    facts.iSeed = iSeed;
    if (IsShard(Settings()))
        facts.sShard = ShardText(Settings().aShard);
    if (aOptions.bResume && whole == nullptr)
        facts.iKept = iFilesKept;
    facts.bTellSkipped = aOptions.bNoClobber;
    facts.bHoles = WritesNoBytes(aOptions.iAllocation);
    facts.sFailure = sFailure;
    facts.aPartials = aPartials;

    // After an output error the summary goes to stderr as text, even with JSON or quiet asked for.
    if (aOptions.bJson && iOutputError == 0)
        WriteLine(to, SummaryJson(facts));
    else if (!aOptions.bQuiet || iOutputError != 0)
        WriteLine(to, SummaryText(facts));
    errno = 0;
    // Text held in the buffer may fail only now, after the earlier check passed. An error that was
    // already told is not told again.
    if ((std::fflush(aOutput.aOut) != 0 || std::ferror(aOutput.aOut)) && iOutputError == 0) {
        iOutputError = errno != 0 ? errno : EIO;
        Complain(QStringLiteral("write error: %1").arg(ErrorText(iOutputError)));
    }
    std::fflush(aOutput.aErr);
}

// Removes the live line first so the text does not run into it. Before writing elsewhere it
// flushes standard output, which keeps the two streams in order on a shared terminal. Lines on
// standard output stay buffered until FlushSoon or another flush, while other streams are flushed
// at once.
void TCliSteps::WriteLine(FILE *to, const QByteArray &line)
{
    ClearLiveLine();
    if (to != aOutput.aOut) {
        std::fflush(aOutput.aOut);
        CheckOutput();
    }
    errno = 0;
    std::fwrite(line.constData(), 1, size_t(line.size()), to);
    std::fputc('\n', to);
    if (to == aOutput.aOut)
        CheckOutput();
    else
        std::fflush(to);
}

// Relies on the caller having cleared errno before its write. The stream's error mark stays set,
// so the test on iOutputError is what preserves the first reason.
void TCliSteps::CheckOutput()
{
    // The first failure tells its reason; the job then stops after the piece it is writing.
    if (iOutputError != 0 || !std::ferror(aOutput.aOut))
        return;
    iOutputError = errno != 0 ? errno : EIO;
    aFlags.bCanContinue.store(false);
}

// Limits flushing to one per redraw interval, as a flush for each of many small files would be
// costly. A negative iLastFlush means none was made yet, so the first line goes out at once; lines
// held back at the end are flushed by PrintSummary.
void TCliSteps::FlushSoon()
{
    const qint64 now = aClock.elapsed();
    if (iLastFlush < 0 || now - iLastFlush >= kRedrawMilliseconds) {
        errno = 0;
        std::fflush(aOutput.aOut);
        CheckOutput();
        iLastFlush = now;
    }
}
