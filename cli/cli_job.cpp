#include "cli/cli_job.h"

#include "cli/cli_signals.h"
#include "cli/error_line.h"
#include "cli/exit_status.h"
#include "cli/manifest_path.h"
#include "cli/shard_env.h"
#include "engine/file_plan.h"
#include "engine/file_system.h"
#include "engine/job_settings.h"
#include "engine/kept_file.h"
#include "engine/manifest_interleave.h"
#include "engine/manifest_writer.h"
#include "engine/random_source.h"
#include "engine/size_text.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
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

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace {

// The live line is drawn again at most this often, and buffered lines wait at most this long.
constexpr qint64 kRedrawMilliseconds = 100;

// A plain progress line goes out this often.
constexpr qint64 kPlainMilliseconds = 2000;

// The rate is that of the bytes written over this last stretch of time.
constexpr qint64 kRateWindowMilliseconds = 5000;

constexpr QLatin1String kDone("Done");

constexpr qint64 kMaxBytes = std::numeric_limits<qint64>::max();

// "1:05" or "2:03:04"; "--:--" when it cannot be told.
QString DurationText(qint64 seconds)
{
    if (seconds < 0)
        return QStringLiteral("--:--");
    const qint64 hours = seconds / 3600;
    const qint64 minutes = seconds / 60 % 60;
    const QString rest = QStringLiteral("%1:%2")
                             .arg(hours > 0 ? QString::number(minutes).rightJustified(2, u'0')
                                            : QString::number(minutes))
                             .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    return hours > 0 ? QString::number(hours) + QLatin1Char(':') + rest : rest;
}

// The sum of max(0, first + i * step) for i in [from, to), at most the largest size.
qint64 GrowingSum(long double first, long double step, qint64 from, qint64 to)
{
    long double low = from;
    long double high = to;
    const long double f = first;
    const long double d = step;
    if (step > 0 && first <= 0)
        low = std::max(low, std::floor(-f / d) + 1);
    if (step < 0)
        high = first <= 0 ? low : std::min(high, std::floor((f - 1) / -d) + 1);
    if (step == 0 && first <= 0)
        return 0;
    if (high <= low)
        return 0;
    const long double sum = (high - low) * f + d * (low + high - 1) * (high - low) / 2;
    if (sum <= 0)
        return 0;
    return sum >= static_cast<long double>(kMaxBytes) ? kMaxBytes : qint64(sum);
}

// Control characters in a name would move the cursor; they show as "?".
QString Printable(const QString &sText)
{
    QString text = sText;
    for (QChar &ch : text) {
        const char16_t c = ch.unicode();
        if (c < 0x20 || (c >= 0x7F && c < 0xA0))
            ch = u'?';
    }
    return text;
}

int CodePointColumns(char32_t c)
{
    const QChar::Category category = QChar::category(c);
    if (category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing ||
        category == QChar::Other_Format || c == 0x200B)
        return 0;
    const bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) ||
                      (c >= 0x3041 && c <= 0x33FF) || (c >= 0x3400 && c <= 0x4DBF) ||
                      (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
                      (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
                      (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
                      (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
                      (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x3FFFD);
    return wide ? 2 : 1;
}

QString ErrorText(int error)
{
    return QString::fromStdString(std::generic_category().message(error));
}

} // namespace

int DisplayColumns(const QString &sText)
{
    int columns = 0;
    for (const char32_t c : sText.toUcs4())
        columns += CodePointColumns(c);
    return columns;
}

QString CutToColumns(const QString &sText, int iColumns)
{
    int columns = 0;
    qsizetype end = 0;
    while (end < sText.size()) {
        const bool pair = sText.at(end).isHighSurrogate() && end + 1 < sText.size() &&
                          sText.at(end + 1).isLowSurrogate();
        const char32_t c = pair ? QChar::surrogateToUcs4(sText.at(end), sText.at(end + 1))
                                : sText.at(end).unicode();
        const int width = CodePointColumns(c);
        if (columns + width > iColumns)
            break;
        columns += width;
        end += pair ? 2 : 1;
    }
    return sText.left(end);
}

int TerminalWidth(FILE *stream)
{
#ifdef Q_OS_UNIX
    struct winsize size = {};
    if (ioctl(fileno(stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
#else
    Q_UNUSED(stream);
#endif
    bool ok = false;
    const int columns = qEnvironmentVariableIntValue("COLUMNS", &ok);
    return ok && columns > 0 ? columns : 80;
}

TCliSteps::TCliSteps(const TCliOptions &options, TJobFlags &flags, const TCliOutput &output,
                     TFileSystem &fileSystem)
    : TSettingsSteps(options.aSettings, fileSystem), aOptions(options), aFlags(flags),
      aOutput(output)
{
    aClock.start();
}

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
    aClock.restart();
    iLastPlain = 0;
    aSamples.clear();
    aSamples.emplace_back(0, 0);
    iFilesTotal = ShardFileCount(Settings());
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
    sCurrentName = job.sCurrentFileName;
    sCurrentFolder = job.sCurrentFolder;
    sTargetFolder = job.sDirectoryToWriteTo;
    iCurrentSize = job.iFileLength;
    bCurrentCreated = true;
    bFileOpen = true;
    job.aListItem = iFilesEnded;
    DrawLiveLine(false);
    PrintPlainLine(false);
}

void TCliSteps::ReportDiskFull(TGenerationJob &job, const QString &)
{
    StopOthers();
    // The file was never begun.
    bCurrentCreated = false;
    if (job.iFreeSpace == 0 && FileSystem().CapacityOfFolder(job.sDirectoryToWriteTo) == 0) {
        ReportCannotHoldFiles(job);
        return;
    }
    bDiskFull = true;
    if (job.iFreeSpace < 0) {
        Complain(QStringLiteral("the free space for %1 cannot be told; it is not written")
                     .arg(CurrentPath()));
        return;
    }
    Complain(QStringLiteral("not enough free disk space for %1: it takes %2 bytes (%3) and only "
                            "%4 bytes (%5) are free")
                 .arg(CurrentPath())
                 .arg(job.iFileSizeToWrite)
                 .arg(FormatFileSize(job.iFileSizeToWrite))
                 .arg(job.iFreeSpace)
                 .arg(FormatFileSize(job.iFreeSpace)));
}

void TCliSteps::ReportCannotHoldFiles(const TGenerationJob &job)
{
    bFailed = true;
    const QString reason =
        !job.sFolderFailure.isEmpty()
            ? job.sFolderFailure
            : QStringLiteral("its file system holds no files (it has no blocks at all)");
    sFailure = QStringLiteral("cannot write %1: %2").arg(CurrentPath(), reason);
    Complain(sFailure);
}

bool TCliSteps::KeepWholeFile(TGenerationJob &job)
{
    const TKeptCheck check = CheckKeptJobFile(job, Settings(), aOptions.iHash,
                                              [this] { return aFlags.bCanContinue.load(); });
    if (check.iVerdict == TKeptVerdict::NotWhole)
        return false;
    // A file a stop left unread is left as it is too, and told as not done.
    if (check.iVerdict == TKeptVerdict::Whole) {
        job.aFileHash = check.aHex;
        const std::lock_guard<std::mutex> lock(aKeptMutex);
        aKept.insert(job.iCurrentFileIndex);
    }
    return true;
}

void TCliSteps::SetFileRowStatus(TGenerationJob &job)
{
    // A file told done and lost once all were made (its sync failed, or it is no longer at its
    // name): told again with its new status, and no longer counted done.
    if (!bFileOpen && job.aListItem != kNoRow && job.aListItem < iFilesEnded) {
        --iFilesEnded;
        --iFilesDone;
        sCurrentName = job.sCurrentFileName;
        sCurrentFolder = job.sCurrentFolder;
        iCurrentSize = job.iFileLength;
        iSizesBefore -= std::min(iSizesBefore, iCurrentSize);
    }
    ++iFilesEnded;
    bFileOpen = false;
    // With --resume, the files left as they are were found whole, or were not read to the end.
    bool kept = false;
    if (aOptions.bResume && job.sTmp == SkippedStatus()) {
        const std::lock_guard<std::mutex> lock(aKeptMutex);
        kept = aKept.remove(job.iCurrentFileIndex);
        if (!kept) {
            job.sTmp = QStringLiteral("Cancelled");
            bCurrentCreated = false;
        }
    }
    if (job.sTmp == kDone || kept)
        ++iFilesDone;
    else if (job.sTmp == SkippedStatus())
        ++iFilesSkipped;
    if (kept)
        ++iFilesKept;
    // What a file was skipped for is told with it: it was not the job's to replace.
    const bool leftAlone = job.sTmp == SkippedStatus() && !kept;
    const QString found = leftAlone ? WhatIsAt(CurrentPath()) : QString();
    if (leftAlone)
        Complain(QStringLiteral("skipped %1: %2")
                     .arg(CurrentPath(), found.isEmpty() ? QStringLiteral("nothing is there now")
                                                         : found + QStringLiteral(" is there")));
    iSizesBefore = SaturatingAdd(iSizesBefore, iCurrentSize);
    // A file left behind not whole: the run ends with it. A file left alone is not one.
    if (job.sTmp != kDone && job.sTmp != SkippedStatus() && bCurrentCreated &&
        job.iFileBytesWritten < iCurrentSize &&
        (job.iFileBytesWritten > 0 || job.sTmp != QLatin1String("Failed")))
        aPartials.push_back({CurrentPath(), job.iFileBytesWritten, iCurrentSize});

    // A target that cannot hold files failed the file; it was not stopped for want of room.
    const QString status = kept                           ? QStringLiteral("Kept")
                           : bFailed && job.sTmp != kDone ? QStringLiteral("Failed")
                                                          : job.sTmp;
    const bool hashed = (job.sTmp == kDone || kept) && !job.aFileHash.isEmpty() && aOptions.iHash;
    if (hashed && aSink != nullptr && !bManifestFailed) {
        QString reason;
        const QByteArray manifestLine = ManifestLine(job.aFileHash, sCurrentFolder + sCurrentName);
        if (!aSink->TakeLine(job.iCurrentFileIndex, manifestLine, &reason)) {
            bManifestFailed = true;
            bManifestNoRoom = aSink->NoRoom();
            Complain(
                QStringLiteral("cannot write the manifest %1: %2").arg(aOptions.sManifest, reason));
            aFlags.bCanContinue.store(false);
        }
    }
    if (iOutputError == 0) {
        if (aOptions.bJson) {
            QJsonObject line;
            line.insert(QStringLiteral("name"), sCurrentName);
            if (!sCurrentFolder.isEmpty())
                line.insert(QStringLiteral("folder"), sCurrentFolder);
            line.insert(QStringLiteral("path"), CurrentPath());
            if (hashed)
                line.insert(HashKindName(*aOptions.iHash), QString::fromLatin1(job.aFileHash));
            line.insert(QStringLiteral("size"), iCurrentSize);
            line.insert(QStringLiteral("status"), status);
            if (!found.isEmpty())
                line.insert(QStringLiteral("found"), found);
            line.insert(QStringLiteral("bytes_written"), job.iFileBytesWritten);
            if (IsShard(Settings()))
                line.insert(QStringLiteral("shard"), ShardText(Settings().aShard));
            WriteLine(aOutput.aOut, QJsonDocument(line).toJson(QJsonDocument::Compact));
        } else if (aOutput.bFileLines) {
            WriteLine(aOutput.aOut, QStringLiteral("%1  %2  %3")
                                        .arg(sCurrentName, FormatFileSize(iCurrentSize), status)
                                        .toLocal8Bit());
        }
        FlushSoon();
    }
    DrawLiveLine(false);
    StopIfRequested();
}

void TCliSteps::ReportNoDrive(TGenerationJob &job, const QString &sMessage)
{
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
    sFailure = sMessage;
    if (!job.bNoRoom) {
        bFailed = true;
        Complain(sMessage);
        return;
    }
    bDiskFull = true;
    const qint64 free = FileSystem().FreeSpaceOfFolder(job.sDirectoryToWriteTo);
    Complain(QStringLiteral("%1 (%2 of %3 bytes written, %4 bytes free)")
                 .arg(sMessage)
                 .arg(job.iFileBytesWritten)
                 .arg(job.iFileLength)
                 .arg(free >= 0 ? QString::number(free) : QStringLiteral("unknown")));
}

void TCliSteps::EndManifest()
{
    if (aManifest == nullptr)
        return;
    QString reason;
    if (bManifestFailed) {
        aManifest->Abandon();
    } else if (const std::optional<QString> heldBack = ManifestHeldBack(
                   aOptions.sManifest, iFilesDone, iFilesSkipped, iFilesTotal, bFailed)) {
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
    iBytesWritten = SaturatingAdd(iBytesWritten, bytes);
    DrawLiveLine(false);
    PrintPlainLine(false);
    if (aPeers != nullptr)
        aPeers->Poll(aFlags);
}

TCliOutcome TCliSteps::Outcome() const
{
    if (bFailed)
        return TCliOutcome::Failed;
    if (bDiskFull)
        return TCliOutcome::DiskFull;
    // A manifest that could not be written fails the run as a file would.
    if (bManifestFailed)
        return bManifestNoRoom ? TCliOutcome::DiskFull : TCliOutcome::Failed;
    if (iFilesDone + iFilesSkipped < iFilesTotal)
        return TCliOutcome::Cancelled;
    return TCliOutcome::Done;
}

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
    return ExitCode(iFilesSkipped > 0 ? TExitStatus::Failed : TExitStatus::Done);
}

TCliFigures TCliSteps::Figures() const
{
    return {.iFilesDone = iFilesDone,
            .iFilesSkipped = iFilesSkipped,
            .iFilesTotal = iFilesTotal,
            .iBytesWritten = iBytesWritten,
            .iNanoseconds = aClock.nsecsElapsed(),
            .iOutcome = Outcome(),
            .iExitStatus = ExitStatus()};
}

void TCliSteps::FlushOutput()
{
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

void TCliSteps::PrintSummary(const TCliFigures *whole)
{
    ClearLiveLine();
    PrintPlainLine(true);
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
    facts.sFailure = sFailure;
    facts.aPartials = aPartials;

    if (aOptions.bJson && iOutputError == 0)
        WriteLine(to, SummaryJson(facts));
    else if (!aOptions.bQuiet || iOutputError != 0)
        WriteLine(to, SummaryText(facts));
    errno = 0;
    if ((std::fflush(aOutput.aOut) != 0 || std::ferror(aOutput.aOut)) && iOutputError == 0) {
        iOutputError = errno != 0 ? errno : EIO;
        Complain(QStringLiteral("write error: %1").arg(ErrorText(iOutputError)));
    }
    std::fflush(aOutput.aErr);
}

qint64 TCliSteps::TotalBytes(bool *bEstimate) const
{
    const TSizePlan &sizes = Settings().aSizes;
    const qint64 unit = std::max<qint64>(sizes.iUnitBytes, 1);
    // The files ended, the current one, and those still to come as planned.
    qint64 total = SaturatingAdd(iSizesBefore, bFileOpen ? iCurrentSize : 0);
    const qint64 from = qint64(iFilesEnded) + (bFileOpen ? 1 : 0);
    const qint64 to = iFilesTotal;
    *bEstimate = false;
    if (from >= to)
        return total;
    long double planned = 0;
    switch (sizes.iMode) {
    case TSizeMode::Same:
        planned = static_cast<long double>(std::max<qint64>(sizes.iFirst, 0)) * (to - from);
        break;
    case TSizeMode::Growing: {
        // The shard's j-th file is the job's file K + N j.
        const TShard &shard = IsShard(Settings()) ? Settings().aShard : TShard();
        planned = GrowingSum(sizes.iFirst + static_cast<long double>(shard.iIndex) * sizes.iStep,
                             static_cast<long double>(shard.iCount) * sizes.iStep, from, to);
        break;
    }
    case TSizeMode::Random:
        // Unknown until drawn: the middle of the bounds for each.
        planned = (static_cast<long double>(sizes.iFirst) + sizes.iSecond) / 2 * (to - from);
        *bEstimate = sizes.iFirst != sizes.iSecond;
        break;
    }
    planned *= unit;
    if (planned >= static_cast<long double>(kMaxBytes))
        return kMaxBytes;
    return SaturatingAdd(total, planned > 0 ? qint64(planned) : 0);
}

qint64 TCliSteps::RecentRate()
{
    const qint64 now = aClock.elapsed();
    if (aSamples.empty() || aSamples.back().first != now)
        aSamples.emplace_back(now, iBytesWritten);
    else
        aSamples.back().second = iBytesWritten;
    // The oldest sample kept is the last one at or before the window's start.
    while (aSamples.size() > 2 && aSamples[1].first <= now - kRateWindowMilliseconds)
        aSamples.pop_front();
    // A stretch shorter than a redraw tells nothing yet: the first file's start says "--".
    const auto &[then, bytes] = aSamples.front();
    if (now - then < kRedrawMilliseconds)
        return -1;
    return qint64(double(iBytesWritten - bytes) * 1000.0 / double(now - then));
}

QString TCliSteps::ProgressFacts(bool bPlain)
{
    bool estimate = false;
    const qint64 total = TotalBytes(&estimate);
    const qint64 rate = RecentRate();
    const QString percent =
        total > 0 ? QString::number(qint64(std::min<long double>(
                        100, static_cast<long double>(iBytesWritten) * 100 / total)))
                  : QString::number(iFilesTotal > 0 ? iFilesEnded * 100 / iFilesTotal : 100);
    const qint64 left = std::max<qint64>(total - iBytesWritten, 0);
    const qint64 eta = rate > 0 ? left / rate : (left == 0 ? 0 : -1);
    const QString totalText = (estimate ? QStringLiteral("~") : QString()) + FormatFileSize(total);
    const QString rateText =
        rate >= 0 ? FormatFileSize(rate) + QStringLiteral("/s") : QStringLiteral("--/s");
    const QString separator = bPlain ? QStringLiteral(", ") : QStringLiteral("  ");
    return QStringLiteral("%1 of %2 files").arg(iFilesDone).arg(iFilesTotal) + separator +
           QStringLiteral("%1 of %2").arg(FormatFileSize(iBytesWritten), totalText) +
           (bPlain ? QStringLiteral(" (%1%)").arg(percent)
                   : separator + percent + QLatin1Char('%')) +
           separator + rateText + separator + QStringLiteral("ETA ") + DurationText(eta);
}

void TCliSteps::PrintPlainLine(bool force)
{
    if (aOutput.aPlain == nullptr)
        return;
    const qint64 now = aClock.elapsed();
    if (!force && now - iLastPlain < kPlainMilliseconds)
        return;
    iLastPlain = now;
    QString line = QLatin1String(kCliProgramName) + QStringLiteral(": ") + ProgressFacts(true);
    if (bFileOpen)
        line += QStringLiteral(", ") + Printable(sCurrentName);
    WriteLine(aOutput.aPlain, line.toLocal8Bit());
}

void TCliSteps::DrawLiveLine(bool force)
{
    if (aOutput.aLive == nullptr)
        return;
    // The terminal's width as it is now, one column short, so that the line never wraps; a
    // terminal that changed its width gets the line again at once.
    const int width = qMax(TerminalWidth(aOutput.aLive) - 1, 1);
    const qint64 now = aClock.elapsed();
    if (!force && width == iLastWidth && iLastDraw >= 0 && now - iLastDraw < kRedrawMilliseconds)
        return;
    iLastDraw = now;
    iLastWidth = width;

    // The name gives way before the numbers do.
    QString text = ProgressFacts(false);
    if (DisplayColumns(text) >= width) {
        text = CutToColumns(text, width);
    } else if (bFileOpen) {
        const int room = width - DisplayColumns(text) - 2;
        if (room > 0)
            text += QStringLiteral("  ") + CutToColumns(Printable(sCurrentName), room);
    }
    const int columns = DisplayColumns(text);
    QByteArray bytes = (QLatin1Char('\r') + text).toLocal8Bit();
    if (aOutput.bClearToEnd)
        bytes += "\x1b[K";
    else if (columns < std::min(iLiveLength, width))
        bytes += QByteArray(std::min(iLiveLength, width) - columns, ' ');
    iLiveLength = columns;
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), aOutput.aLive);
    std::fflush(aOutput.aLive);
}

void TCliSteps::ClearLiveLine()
{
    if (aOutput.aLive == nullptr || iLiveLength == 0)
        return;
    const int width = qMax(TerminalWidth(aOutput.aLive) - 1, 1);
    const QByteArray bytes = aOutput.bClearToEnd
                                 ? QByteArray("\r\x1b[K")
                                 : '\r' + QByteArray(std::min(iLiveLength, width), ' ') + '\r';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), aOutput.aLive);
    std::fflush(aOutput.aLive);
    iLiveLength = 0;
    // The next change draws the line again at once.
    iLastDraw = -1;
}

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

void TCliSteps::CheckOutput()
{
    // The first failure tells its reason; the job then stops after the piece it is writing.
    if (iOutputError != 0 || !std::ferror(aOutput.aOut))
        return;
    iOutputError = errno != 0 ? errno : EIO;
    aFlags.bCanContinue.store(false);
}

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
