#include "cli/cli_job.h"

#include "cli/cli_signals.h"
#include "engine/file_plan.h"
#include "engine/file_system.h"
#include "engine/job_settings.h"
#include "engine/random_source.h"
#include "engine/size_text.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <chrono>
#include <cstdlib>
#include <limits>
#include <optional>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace {

// The live line is drawn again at most this often, and buffered lines wait at most this long.
constexpr qint64 kRedrawMilliseconds = 100;

constexpr QLatin1String kDone("Done");

bool IsTerminal(FILE *stream)
{
#ifdef Q_OS_WIN
    return _isatty(_fileno(stream)) != 0;
#else
    return isatty(fileno(stream)) != 0;
#endif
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

double Seconds(qint64 nanoseconds)
{
    return double(nanoseconds) / 1e9;
}

QString RateText(qint64 bytes, qint64 nanoseconds)
{
    const qint64 rate = nanoseconds > 0 ? qint64(double(bytes) * 1e9 / double(nanoseconds)) : 0;
    return FormatFileSize(rate) + QStringLiteral("/s");
}

// Keeps the content letters' seed apart from the sizes' seed when both come from --seed.
constexpr quint64 kLetterSeedSpread = 0x9E3779B97F4A7C15ULL;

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

qint64 SaturatingAdd(qint64 a, qint64 b)
{
    qint64 sum = 0;
    return qAddOverflow(a, b, &sum) ? std::numeric_limits<qint64>::max() : sum;
}

void PutLine(FILE *to, const QByteArray &line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), to);
    std::fputc('\n', to);
}

// Lists the files the job would make and whether they fit in the free space the job would
// find; makes nothing. 0 when they fit, 3 when they do not (or the free space is unknown).
int PrintDryRun(const TCliOptions &options, TFileSystem &fileSystem, FILE *out)
{
    const TJobSettings &settings = options.aSettings;
    QString folder = settings.sFolder;
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    const qint64 free = fileSystem.FreeSpaceOfFolder(folder);

    // Each file fits when the space left after the files before it is larger than it, as the
    // job asks before every file.
    TFilePlan plan(settings, TRandomSource::Shared());
    qint64 total = 0;
    bool fits = free >= 0;
    while (const std::optional<TPlannedFile> file = plan.Next()) {
        const qint64 bytes = qMax<qint64>(file->iBytes, 0);
        fits = fits && free - total > file->iBytes;
        total = SaturatingAdd(total, bytes);
        if (options.bJson) {
            QJsonObject line;
            line.insert(QStringLiteral("name"), file->sName);
            line.insert(QStringLiteral("path"), folder + file->sName);
            line.insert(QStringLiteral("size"), file->iBytes);
            PutLine(out, QJsonDocument(line).toJson(QJsonDocument::Compact));
        } else {
            PutLine(
                out,
                QStringLiteral("%1  %2").arg(file->sName, QString::number(bytes)).toLocal8Bit());
        }
    }
    const int status = fits ? 0 : 3;
    if (options.bJson) {
        QJsonObject summary;
        summary.insert(QStringLiteral("dry_run"), true);
        summary.insert(QStringLiteral("files_total"), settings.iCount);
        summary.insert(QStringLiteral("bytes_total"), total);
        summary.insert(QStringLiteral("free_space"), free);
        summary.insert(QStringLiteral("fits"), fits);
        summary.insert(QStringLiteral("exit_status"), status);
        PutLine(out, QJsonDocument(summary).toJson(QJsonDocument::Compact));
    } else {
        const QString freeText =
            free >= 0 ? QStringLiteral("%1 bytes (%2)").arg(free).arg(FormatFileSize(free))
                      : QStringLiteral("unknown");
        PutLine(out, QStringLiteral("Dry run: %1 files, %2 bytes (%3) in %4; free space %5: %6")
                         .arg(settings.iCount)
                         .arg(total)
                         .arg(FormatFileSize(total), settings.sFolder, freeText,
                              fits ? QStringLiteral("they fit") : QStringLiteral("they do not fit"))
                         .toLocal8Bit());
    }
    std::fflush(out);
    return status;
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
    if (StopRequested())
        aFlags.bCanContinue.store(false);
}

void TCliSteps::ShowJobStarted(TGenerationJob &job)
{
    aClock.restart();
    iFilesTotal = Settings().iCount;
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
    sCurrentPath = job.sDirectoryToWriteTo + job.sCurrentFileName;
    iCurrentSize = job.iFileSizeToWrite;
    iFileBytesWritten = 0;
    job.aListItem = iFilesEnded;
    DrawLiveLine(false);
}

void TCliSteps::ReportDiskFull(TGenerationJob &, const QString &sMessage)
{
    bDiskFull = true;
    WriteLine(aOutput.aErr,
              (QLatin1String(kCliProgramName) + QStringLiteral(": ") + sMessage).toLocal8Bit());
}

void TCliSteps::SetFileRowStatus(TGenerationJob &job)
{
    ++iFilesEnded;
    if (job.sTmp == kDone)
        ++iFilesDone;
    else if (job.sTmp == SkippedStatus())
        ++iFilesSkipped;

    if (aOptions.bJson) {
        QJsonObject line;
        line.insert(QStringLiteral("name"), sCurrentName);
        line.insert(QStringLiteral("path"), sCurrentPath);
        line.insert(QStringLiteral("size"), iCurrentSize);
        line.insert(QStringLiteral("status"), job.sTmp);
        line.insert(QStringLiteral("bytes_written"), iFileBytesWritten);
        WriteLine(aOutput.aOut, QJsonDocument(line).toJson(QJsonDocument::Compact));
    } else if (aOutput.bFileLines) {
        WriteLine(aOutput.aOut, QStringLiteral("%1  %2  %3")
                                    .arg(sCurrentName, FormatFileSize(iCurrentSize), job.sTmp)
                                    .toLocal8Bit());
    }
    FlushSoon();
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

void TCliSteps::ReportJobFailed(TGenerationJob &, const QString &sMessage)
{
    bFailed = true;
    sFailure = sMessage;
    WriteLine(aOutput.aErr,
              (QLatin1String(kCliProgramName) + QStringLiteral(": ") + sMessage).toLocal8Bit());
}

void TCliSteps::OnBytesWritten(qint64 bytes)
{
    iBytesWritten += bytes;
    iFileBytesWritten += bytes;
    DrawLiveLine(false);
}

TCliOutcome TCliSteps::Outcome() const
{
    if (bFailed)
        return TCliOutcome::Failed;
    if (bDiskFull)
        return TCliOutcome::DiskFull;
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
        return 130;
    case TCliOutcome::Done:
        break;
    }
    // Files left alone were not made.
    return iFilesSkipped > 0 ? 1 : 0;
}

void TCliSteps::PrintSummary()
{
    ClearLiveLine();
    const qint64 elapsed = aClock.nsecsElapsed();
    QString status;
    switch (Outcome()) {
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

    if (aOptions.bJson) {
        QJsonObject summary;
        summary.insert(QStringLiteral("files_done"), iFilesDone);
        summary.insert(QStringLiteral("files_total"), iFilesTotal);
        if (aOptions.bNoClobber)
            summary.insert(QStringLiteral("files_skipped"), iFilesSkipped);
        summary.insert(QStringLiteral("bytes_written"), iBytesWritten);
        summary.insert(QStringLiteral("seconds"), Seconds(elapsed));
        summary.insert(QStringLiteral("status"), status);
        summary.insert(QStringLiteral("exit_status"), ExitStatus());
        if (!sFailure.isEmpty())
            summary.insert(QStringLiteral("message"), sFailure);
        WriteLine(aOutput.aOut, QJsonDocument(summary).toJson(QJsonDocument::Compact));
    } else if (!aOptions.bQuiet) {
        const QString skipped =
            aOptions.bNoClobber ? QStringLiteral(", %1 skipped").arg(iFilesSkipped) : QString();
        WriteLine(aOutput.aOut, QStringLiteral("%1: %2 of %3 files done%7, %4 written in %5 s (%6)")
                                    .arg(status)
                                    .arg(iFilesDone)
                                    .arg(iFilesTotal)
                                    .arg(FormatFileSize(iBytesWritten))
                                    .arg(QString::number(Seconds(elapsed), 'f', 2))
                                    .arg(RateText(iBytesWritten, elapsed))
                                    .arg(skipped)
                                    .toLocal8Bit());
    }
    std::fflush(aOutput.aOut);
    std::fflush(aOutput.aErr);
}

void TCliSteps::DrawLiveLine(bool force)
{
    if (aOutput.aLive == nullptr)
        return;
    const qint64 now = aClock.elapsed();
    if (!force && iLastDraw >= 0 && now - iLastDraw < kRedrawMilliseconds)
        return;
    iLastDraw = now;

    QString text = QStringLiteral("%1 of %2 files  %3  %4  %5")
                       .arg(iFilesDone)
                       .arg(iFilesTotal)
                       .arg(FormatFileSize(iBytesWritten))
                       .arg(RateText(iBytesWritten, aClock.nsecsElapsed()))
                       .arg(sCurrentName);
    // One character short of the width, so that the line never wraps.
    const int width = qMax(aOutput.iLiveWidth - 1, 1);
    if (text.size() > width)
        text.truncate(width);
    const int length = int(text.size());
    if (length < iLiveLength)
        text += QString(iLiveLength - length, QLatin1Char(' '));
    iLiveLength = length;
    const QByteArray bytes = (QLatin1Char('\r') + text).toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), aOutput.aLive);
    std::fflush(aOutput.aLive);
}

void TCliSteps::ClearLiveLine()
{
    if (aOutput.aLive == nullptr || iLiveLength == 0)
        return;
    const QByteArray bytes = '\r' + QByteArray(iLiveLength, ' ') + '\r';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), aOutput.aLive);
    std::fflush(aOutput.aLive);
    iLiveLength = 0;
    // The next change draws the line again at once.
    iLastDraw = -1;
}

void TCliSteps::WriteLine(FILE *to, const QByteArray &line)
{
    ClearLiveLine();
    if (to == aOutput.aErr)
        std::fflush(aOutput.aOut);
    std::fwrite(line.constData(), 1, size_t(line.size()), to);
    std::fputc('\n', to);
    if (to == aOutput.aErr)
        std::fflush(to);
}

void TCliSteps::FlushSoon()
{
    const qint64 now = aClock.elapsed();
    if (now - iLastFlush >= kRedrawMilliseconds) {
        std::fflush(aOutput.aOut);
        iLastFlush = now;
    }
}

int RunCli(const QStringList &arguments)
{
    const TCliParseResult parsed = ParseCliArguments(arguments, CurrentFolder());
    switch (parsed.iKind) {
    case TCliParseKind::Help:
    case TCliParseKind::Version:
        std::fputs(parsed.sText.toLocal8Bit().constData(), stdout);
        std::fflush(stdout);
        return 0;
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
    // Sizes and random names draw from the shared source, random bytes from their own seed.
    if (options.iSeed)
        TRandomSource::Shared().Seed(*options.iSeed);
    options.aSettings.iRandomBytesSeed =
        options.iSeed
            ? *options.iSeed
            : quint64(std::chrono::high_resolution_clock::now().time_since_epoch().count());
    // Random letters of the content draw from a source of their own, so that the sizes and names
    // planned ahead from the shared source are the ones the job then draws.
    TRandomSource letterSource(options.aSettings.iRandomBytesSeed ^ kLetterSeedSpread);

    if (!options.bAllowSameNames) {
        if (const std::optional<TSameNames> same =
                FindSameNames(options.aSettings, TRandomSource::Shared())) {
            std::fputs((SameNamesError(*same) + QLatin1Char('\n')).toLocal8Bit().constData(),
                       stderr);
            std::fflush(stderr);
            return 2;
        }
    }
    if (options.bDryRun)
        return PrintDryRun(options, SystemFileSystem(), stdout);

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
    }
    if (output.aLive != nullptr)
        output.iLiveWidth = TerminalWidth(output.aLive);
    output.bFileLines = !options.bQuiet && !options.bJson && !outTerminal;

    TFileSystem &fileSystem = SystemFileSystem();
    TJobServices services;
    services.aFileSystem = &fileSystem;
    services.bPauseBeforeChunk = false;
    services.bNoClobber = options.bNoClobber;
    services.aLetterSource = &letterSource;

    TJobFlags flags;
    TCliSteps steps(options, flags, output, fileSystem);
    services.aOnBytesWritten = [&steps](qint64 bytes) { steps.OnBytesWritten(bytes); };

    InstallStopHandlers(flags);
    RunGenerationJob(steps, flags, services);
    steps.PrintSummary();
    const int status = steps.ExitStatus();
    RemoveStopHandlers();
    return status;
}
