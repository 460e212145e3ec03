#include "cli/cli_job.h"

#include "cli/cli_merge.h"
#include "cli/cli_mpi.h"
#include "cli/cli_signals.h"
#include "cli/cli_verify.h"
#include "cli/manifest_path.h"
#include "cli/shard_env.h"
#include "engine/file_plan.h"
#include "engine/file_system.h"
#include "engine/free_space.h"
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

bool IsTerminal(FILE *stream)
{
#ifdef Q_OS_WIN
    return _isatty(_fileno(stream)) != 0;
#else
    return isatty(fileno(stream)) != 0;
#endif
}

double Seconds(qint64 nanoseconds)
{
    return double(nanoseconds) / 1e9;
}

QString RateText(qint64 bytes, qint64 nanoseconds)
{
    const qint64 rate = nanoseconds > 0 ? qint64(double(bytes) * 1e9 / double(nanoseconds)) : 0;
    return FormatFileSize(rate) + QStringLiteral("/s");
}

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

qint64 SaturatingAdd(qint64 a, qint64 b)
{
    qint64 sum = 0;
    return qAddOverflow(a, b, &sum) ? kMaxBytes : sum;
}

// Whether the job is one shard of several.
bool IsShard(const TJobSettings &settings)
{
    return settings.aShard.iCount > 1;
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

// A fresh seed for a run that was given none.
quint64 FreshSeed()
{
    std::random_device device;
    const quint64 drawn = (quint64(device()) << 32) ^ quint64(device());
    return drawn ^ quint64(std::chrono::high_resolution_clock::now().time_since_epoch().count());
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

namespace {

QString SameNamesError(const TSameNames &same)
{
    return QStringLiteral("%1: files %2 and %3 would both be named '%4', and the later would "
                          "replace the earlier; change --name or --naming, or give "
                          "--allow-same-names")
        .arg(QLatin1String(kCliProgramName))
        .arg(same.iFirst)
        .arg(same.iSecond)
        .arg(same.sName);
}

void PutLine(FILE *to, const QByteArray &line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), to);
    std::fputc('\n', to);
}

// How a dry run ends when its output could not be written: the reason told, as a run tells it.
int DryRunOutputFailed()
{
    const int error = errno != 0 ? errno : EIO;
    std::fputs(QStringLiteral("%1: write error: %2\n")
                   .arg(QLatin1String(kCliProgramName), ErrorText(error))
                   .toLocal8Bit()
                   .constData(),
               stderr);
    std::fflush(stderr);
    return 1;
}

// How a dry run ends when a stop signal came.
int DryRunStopped()
{
    std::fputs(QStringLiteral("%1: the dry run was stopped\n")
                   .arg(QLatin1String(kCliProgramName))
                   .toLocal8Bit()
                   .constData(),
               stderr);
    std::fflush(stderr);
    return 130;
}

// Lists the files the job would make and whether they fit in the free space the job would
// find; makes nothing. 0 when they fit, 3 when they do not (or the free space is unknown), 1 when
// the list could not be written, 130 when a stop signal ended it.
int PrintDryRun(const TCliOptions &options, TFileSystem &fileSystem, FILE *out)
{
    const TJobSettings &settings = options.aSettings;
    QString folder = settings.sFolder;
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    const qint64 free = fileSystem.FreeSpaceOfFolder(folder);

    // Each file fits when the space left after the files before it is larger than it, as the
    // job judges every file by its last answer less what it began since.
    TFilePlan plan(settings, TRandomSource::Shared());
    qint64 total = 0;
    bool fits = free >= 0;
    while (const std::optional<TPlannedFile> file = plan.Next()) {
        // A stop signal ends the listing, and so does output that cannot be written.
        if (StopRequested())
            return DryRunStopped();
        errno = 0;
        const qint64 bytes = qMax<qint64>(file->iBytes, 0);
        fits = fits && FileFits(free, total, file->iBytes);
        total = SaturatingAdd(total, bytes);
        if (options.bJson) {
            QJsonObject line;
            line.insert(QStringLiteral("name"), file->sName);
            if (!file->sFolder.isEmpty())
                line.insert(QStringLiteral("folder"), file->sFolder);
            line.insert(QStringLiteral("path"), folder + file->sFolder + file->sName);
            line.insert(QStringLiteral("size"), file->iBytes);
            if (IsShard(settings))
                line.insert(QStringLiteral("shard"), ShardText(settings.aShard));
            PutLine(out, QJsonDocument(line).toJson(QJsonDocument::Compact));
        } else {
            PutLine(out, QStringLiteral("%1  %2")
                             .arg(file->sFolder + file->sName, QString::number(bytes))
                             .toLocal8Bit());
        }
        if (std::ferror(out))
            return DryRunOutputFailed();
    }
    const int status = fits ? 0 : 3;
    errno = 0;
    if (options.bJson) {
        QJsonObject summary;
        summary.insert(QStringLiteral("dry_run"), true);
        summary.insert(QStringLiteral("files_total"), ShardFileCount(settings));
        summary.insert(QStringLiteral("bytes_total"), total);
        summary.insert(QStringLiteral("free_space"), free);
        summary.insert(QStringLiteral("fits"), fits);
        summary.insert(QStringLiteral("exit_status"), status);
        if (IsShard(settings))
            summary.insert(QStringLiteral("shard"), ShardText(settings.aShard));
        PutLine(out, QJsonDocument(summary).toJson(QJsonDocument::Compact));
    } else {
        const QString freeText =
            free >= 0 ? QStringLiteral("%1 bytes (%2)").arg(free).arg(FormatFileSize(free))
                      : QStringLiteral("unknown");
        const QString files = IsShard(settings) ? QStringLiteral("%1 files of shard %2")
                                                      .arg(ShardFileCount(settings))
                                                      .arg(ShardText(settings.aShard))
                                                : QStringLiteral("%1 files").arg(settings.iCount);
        PutLine(out, QStringLiteral("Dry run: %1, %2 bytes (%3) in %4; free space %5: %6")
                         .arg(files)
                         .arg(total)
                         .arg(FormatFileSize(total), settings.sFolder, freeText,
                              fits ? QStringLiteral("they fit") : QStringLiteral("they do not fit"))
                         .toLocal8Bit());
    }
    if (std::fflush(out) != 0 || std::ferror(out))
        return DryRunOutputFailed();
    return StopRequested() ? DryRunStopped() : status;
}

} // namespace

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
    if (aMpi != nullptr)
        aMpi->Poll(aFlags);
}

void TCliSteps::StopOthers()
{
    // The other processes of a spread job are stopped before this one tells why it ends.
    if (aMpi == nullptr)
        return;
    aFlags.bCanContinue.store(false);
    aMpi->Poll(aFlags);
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
    const bool keeps = aMpi != nullptr ? aMpi->KeepsLines() : aManifest != nullptr;
    if (hashed && keeps && !bManifestFailed) {
        QString reason;
        const QByteArray manifestLine = ManifestLine(job.aFileHash, sCurrentFolder + sCurrentName);
        if (aMpi != nullptr ? !aMpi->KeepLine(job.iCurrentFileIndex, manifestLine, &reason)
                            : !aManifest->Add(iManifestLines++, manifestLine, &reason)) {
            bManifestFailed = true;
            bManifestNoRoom = aMpi == nullptr && aManifest->Fault() == TManifestFault::NoRoom;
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

std::optional<QString> ManifestHeldBack(const QString &sManifest, qint64 iDone, qint64 iSkipped,
                                        qint64 iTotal, bool bFailed)
{
    if (iDone + iSkipped < iTotal || bFailed)
        return QStringLiteral("the manifest %1 is not written: not every file was made")
            .arg(sManifest);
    // A manifest names every file of the job with its bytes; what was left alone is not the
    // job's, so no manifest is the truth, and one there already stays as it is.
    if (iSkipped > 0)
        return QStringLiteral("the manifest %1 is not written: %2 of the %3 files were skipped, "
                              "and it would not name them (--resume keeps the whole ones and "
                              "names every file)")
            .arg(sManifest)
            .arg(iSkipped)
            .arg(iTotal);
    return std::nullopt;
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
    WriteLine(aOutput.aErr,
              (QLatin1String(kCliProgramName) + QStringLiteral(": ") + sMessage).toLocal8Bit());
}

void TCliSteps::OnBytesWritten(qint64 bytes)
{
    iBytesWritten = SaturatingAdd(iBytesWritten, bytes);
    DrawLiveLine(false);
    PrintPlainLine(false);
    if (aMpi != nullptr)
        aMpi->Poll(aFlags);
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
        return 1;
    case TCliOutcome::DiskFull:
        return 3;
    case TCliOutcome::Cancelled:
    case TCliOutcome::Done:
        break;
    }
    // Output that could not be written is a failure of its own, whether or not the files were
    // all made; so is a manifest that could not be.
    if (iOutputError != 0 || bManifestFailed)
        return 1;
    if (Outcome() == TCliOutcome::Cancelled)
        return 130;
    // Files left alone were not made.
    return iFilesSkipped > 0 ? 1 : 0;
}

QString TCliSteps::PartialFileText() const
{
    QStringList files;
    for (const TPartialFile &file : aPartials)
        files << QStringLiteral("partial file %1: %2 of %3 bytes written")
                     .arg(file.sPath)
                     .arg(file.iBytes)
                     .arg(file.iSize);
    return files.join(QStringLiteral("; "));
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
        Complain(PartialFileText());
}

void TCliSteps::PrintSummary(const TCliFigures *whole)
{
    ClearLiveLine();
    PrintPlainLine(true);
    const qint64 ownElapsed = aClock.nsecsElapsed();
    QString status;
    switch (whole != nullptr ? whole->iOutcome : Outcome()) {
    case TCliOutcome::Failed:
        status = QStringLiteral("Failed");
        break;
    case TCliOutcome::DiskFull:
        status = QStringLiteral("Disk full");
        break;
    case TCliOutcome::Cancelled:
        status = QStringLiteral("Cancelled");
        break;
    case TCliOutcome::Done:
        status = kDone;
        break;
    }

    // Output that could not be written has its error told, and the summary goes to stderr.
    errno = 0;
    std::fflush(aOutput.aOut);
    CheckOutput();
    if (iOutputError != 0)
        Complain(QStringLiteral("write error: %1").arg(ErrorText(iOutputError)));
    FILE *const to = iOutputError != 0 ? aOutput.aErr : aOutput.aOut;
    const QString partial = PartialFileText();
    TCliFigures figures = whole != nullptr ? *whole : Figures();
    if (whole == nullptr)
        figures.iNanoseconds = ownElapsed;
    const qint64 elapsed = figures.iNanoseconds;

    if (aOptions.bJson && iOutputError == 0) {
        QJsonObject summary;
        summary.insert(QStringLiteral("files_done"), figures.iFilesDone);
        summary.insert(QStringLiteral("files_total"), figures.iFilesTotal);
        if (aOptions.bNoClobber)
            summary.insert(QStringLiteral("files_skipped"), figures.iFilesSkipped);
        if (aOptions.bResume && whole == nullptr)
            summary.insert(QStringLiteral("files_kept"), iFilesKept);
        summary.insert(QStringLiteral("bytes_written"), figures.iBytesWritten);
        summary.insert(QStringLiteral("seconds"), Seconds(elapsed));
        summary.insert(QStringLiteral("status"), status);
        summary.insert(QStringLiteral("exit_status"), figures.iExitStatus);
        // As text: a seed may be beyond what a JSON number holds exactly.
        summary.insert(QStringLiteral("seed"), QString::number(iSeed));
        if (IsShard(Settings()))
            summary.insert(QStringLiteral("shard"), ShardText(Settings().aShard));
        if (!sFailure.isEmpty())
            summary.insert(QStringLiteral("message"), sFailure);
        // The first file left not whole, and every one when several writers left more.
        QJsonArray partials;
        for (const TPartialFile &kept : aPartials) {
            QJsonObject file;
            file.insert(QStringLiteral("path"), kept.sPath);
            file.insert(QStringLiteral("bytes_written"), kept.iBytes);
            file.insert(QStringLiteral("size"), kept.iSize);
            partials.append(file);
        }
        if (!partials.isEmpty())
            summary.insert(QStringLiteral("partial_file"), partials.first());
        if (partials.size() > 1)
            summary.insert(QStringLiteral("partial_files"), partials);
        WriteLine(to, QJsonDocument(summary).toJson(QJsonDocument::Compact));
    } else if (!aOptions.bQuiet || iOutputError != 0) {
        QString skipped = aOptions.bNoClobber
                              ? QStringLiteral(", %1 skipped").arg(figures.iFilesSkipped)
                              : QString();
        if (aOptions.bResume && whole == nullptr)
            skipped += QStringLiteral(", %1 kept").arg(iFilesKept);
        QString line = QStringLiteral("%1: %2 of %3 files done%8, %4 written in %5 s (%6), seed %7")
                           .arg(status)
                           .arg(figures.iFilesDone)
                           .arg(figures.iFilesTotal)
                           .arg(FormatFileSize(figures.iBytesWritten))
                           .arg(QString::number(Seconds(elapsed), 'f', 2))
                           .arg(RateText(figures.iBytesWritten, elapsed))
                           .arg(iSeed)
                           .arg(skipped);
        if (IsShard(Settings()))
            line += QStringLiteral(", shard ") + ShardText(Settings().aShard);
        if (!partial.isEmpty())
            line += QStringLiteral("; ") + partial;
        WriteLine(to, line.toLocal8Bit());
    }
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

namespace {

// Puts text out on stdout as a whole, as the last thing the program does: false with the error
// told on stderr when it could not be written.
bool PutOut(const QString &sText)
{
    errno = 0;
    std::fputs(sText.toLocal8Bit().constData(), stdout);
    if (std::fflush(stdout) == 0 && !std::ferror(stdout))
        return true;
    const int error = errno != 0 ? errno : EIO;
    std::fputs(QStringLiteral("%1: write error: %2\n")
                   .arg(QLatin1String(kCliProgramName), ErrorText(error))
                   .toLocal8Bit()
                   .constData(),
               stderr);
    std::fflush(stderr);
    return false;
}

} // namespace

int RunCli(const QStringList &arguments)
{
    // The word verify first checks a manifest's files instead, merge-manifests joins the
    // manifests of a job's shards; a folder of either name is given as "-- verify" or
    // "./verify".
    if (arguments.size() > 1 && arguments.at(1) == QLatin1String(kVerifyCommand))
        return RunVerify(arguments.mid(1));
    if (arguments.size() > 1 && arguments.at(1) == QLatin1String(kMergeCommand))
        return RunMergeManifests(arguments.mid(1));
    const TCliParseResult parsed =
        ParseCliArguments(arguments, CurrentFolder(), ProcessEnvironmentMap());
    switch (parsed.iKind) {
    case TCliParseKind::Help:
    case TCliParseKind::Version:
        return PutOut(parsed.sText) ? 0 : 1;
    case TCliParseKind::Error:
        std::fputs((parsed.sText + QLatin1Char('\n')).toLocal8Bit().constData(), stderr);
        std::fflush(stderr);
        return 2;
    case TCliParseKind::Usage:
        std::fputs(parsed.sText.toLocal8Bit().constData(), stderr);
        std::fflush(stderr);
        return 2;
    case TCliParseKind::Run:
        break;
    }
    TCliOptions options = parsed.aOptions;
    // Sizes and random names draw from the shared source, random bytes from the same seed; a
    // run without one gets a fresh seed, told in the summary, that repeats it.
    TMpiRun &mpi = TMpiRun::Current();
    const quint64 seed = mpi.AgreeSeed(options.iSeed ? *options.iSeed : FreshSeed());
    TRandomSource::Shared().Seed(seed);
    options.aSettings.iRandomBytesSeed = seed;

#ifdef Q_OS_UNIX
    // A reader that went away is told by the failed write (EPIPE), which stops the job cleanly.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    // Every file's size, random name and content come from streams of its own, so that any file
    // can be made again, or checked, from the seed and its number alone.
    options.aSettings.iFileStreamSeed = seed;

    if (!options.bAllowSameNames) {
        if (const std::optional<TSameNames> same =
                FindSameNames(options.aSettings, TRandomSource::Shared())) {
            std::fputs((SameNamesError(*same) + QLatin1Char('\n')).toLocal8Bit().constData(),
                       stderr);
            std::fflush(stderr);
            return 2;
        }
    }
    if (!options.sManifest.isEmpty()) {
        const QString refusal = ManifestRefusal(options, TRandomSource::Shared());
        if (!refusal.isEmpty()) {
            std::fputs(QStringLiteral("%1: cannot write the manifest %2: %3\n")
                           .arg(QLatin1String(kCliProgramName), options.sManifest, refusal)
                           .toLocal8Bit()
                           .constData(),
                       stderr);
            std::fflush(stderr);
            return 2;
        }
    }
    if (options.bDryRun)
        return mpi.AgreeStatus(mpi.Leads() ? PrintDryRun(options, SystemFileSystem(), stdout) : 0);
    mpi.TakePart(options.aSettings);

    const bool outTerminal = IsTerminal(stdout);
    const bool errTerminal = IsTerminal(stderr);
    // Lines for a file or a pipe go out in large writes.
    static char outBuffer[1 << 16];
    if (!outTerminal)
        std::setvbuf(stdout, outBuffer, _IOFBF, sizeof outBuffer);

    TCliOutput output;
    if (!options.bQuiet) {
        if (errTerminal)
            output.aLive = stderr;
        else if (outTerminal && !options.bJson)
            output.aLive = stdout;
        // Asked for, plain lines go to a stderr that is no terminal.
        if (options.bProgress && !errTerminal)
            output.aPlain = stderr;
    }
    output.bClearToEnd = qEnvironmentVariable("TERM") != QLatin1String("dumb");
    output.bFileLines = !options.bQuiet && !options.bJson && !outTerminal;

    TFileSystem &fileSystem = SystemFileSystem();
    TJobServices services;
    services.aFileSystem = &fileSystem;
    services.bPauseBeforeChunk = false;
    services.bNoClobber = options.bNoClobber;
    services.iHash = options.iHash;
    services.iAllocation = options.iAllocation;
    services.bStopBetweenPieces = true;
    services.iWriters = options.iWriters;
    // Free space is asked when the files begun could take a share of the last answer.
    services.iFreeSpaceAsking = TFreeSpaceAsking::WhenItMatters;
    // A manifest is committed only once the files it names are on stable storage and where it
    // names them.
    const bool manifested = !options.sManifest.isEmpty();
    services.iSync = options.iSync.value_or(manifested ? TSyncMode::End : TSyncMode::None);
    services.bCheckMadeFiles = manifested;

    TJobFlags flags;
    TCliSteps steps(options, flags, output, fileSystem);
    steps.SetSeed(seed);
    if (options.bResume)
        services.aLeaveAsItIs = [&steps](TGenerationJob &job) { return steps.KeepWholeFile(job); };
    services.aOnBytesWritten = [&steps](qint64 bytes) { steps.OnBytesWritten(bytes); };

    std::optional<TManifestWriter> manifest;
    bool ready = true;
    if (!options.sManifest.isEmpty() && mpi.Leads()) {
        manifest.emplace(options.sManifest);
        // Its folder is made as the target folder is (it may well be inside it).
        QString reason;
        // A shard's manifest names the shard and its job, for the merge of all of them; the one
        // manifest of processes under a launcher is the whole job's.
        const bool opened =
            fileSystem.MakePath(QFileInfo(options.sManifest).absolutePath(), &reason) &&
            manifest->Open(&reason) &&
            (!IsShard(options.aSettings) || mpi.Spread() ||
             manifest->AddHeader(ShardManifestHeader(options.aSettings, *options.iHash), &reason));
        if (!opened) {
            std::fputs(QStringLiteral("%1: cannot write the manifest %2: %3\n")
                           .arg(QLatin1String(kCliProgramName), options.sManifest, reason)
                           .toLocal8Bit()
                           .constData(),
                       stderr);
            ready = false;
        }
    }
    if (!mpi.BeginPart(steps, options, ready))
        return manifest && manifest->Fault() == TManifestFault::NoRoom ? 3 : 1;
    if (manifest && !mpi.Spread())
        steps.SetManifest(&*manifest);

    StopJobOnSignal(flags);
    RunGenerationJob(steps, flags, services);
    int status = 0;
    if (mpi.Spread()) {
        status = mpi.EndPart(steps, options, manifest ? &*manifest : nullptr);
    } else {
        steps.EndManifest();
        steps.PrintSummary();
        status = steps.ExitStatus();
    }
    ForgetJob();
    return status;
}
