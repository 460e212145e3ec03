#include "cli/cli_run.h"

#include "cli/cli_fill.h"
#include "cli/cli_job.h"
#include "cli/cli_merge.h"
#include "cli/cli_mpi.h"
#include "cli/cli_signals.h"
#include "cli/cli_size_text.h"
#include "cli/cli_stdout.h"
#include "cli/cli_verify.h"
#include "cli/error_line.h"
#include "cli/exit_status.h"
#include "cli/json_lines.h"
#include "cli/manifest_path.h"
#include "cli/shard_env.h"
#include "engine/file_plan.h"
#include "engine/file_system.h"
#include "engine/free_space.h"
#include "engine/io_engine.h"
#include "engine/job_settings.h"
#include "engine/manifest_interleave.h"
#include "engine/manifest_writer.h"
#include "engine/random_source.h"
#include "engine/saturating.h"

#include <QFileInfo>
#include <QJsonObject>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <optional>
#include <random>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

bool IsTerminal(FILE *stream)
{
#ifdef Q_OS_WIN
    return _isatty(_fileno(stream)) != 0;
#else
    return isatty(fileno(stream)) != 0;
#endif
}

// A fresh seed for a run that was given none.
quint64 FreshSeed()
{
    std::random_device device;
    const quint64 drawn = (quint64(device()) << 32) ^ quint64(device());
    return drawn ^ quint64(std::chrono::high_resolution_clock::now().time_since_epoch().count());
}

} // namespace

namespace {

QString SameNamesError(const TSameNames &same)
{
    return QStringLiteral("files %1 and %2 would both be named '%3', and the later would "
                          "replace the earlier; change --name or --naming, or give "
                          "--allow-same-names")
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
    TellWriteError(errno);
    return ExitCode(TExitStatus::Failed);
}

// How a dry run ends when a stop signal came.
int DryRunStopped()
{
    TellError(QStringLiteral("the dry run was stopped"));
    return ExitCode(TExitStatus::Stopped);
}

// The line of a dry run's file: JSON, or its path below the folder and its size.
QByteArray DryRunFileLine(const TCliOptions &options, const QString &folder,
                          const TPlannedFile &file)
{
    const TJobSettings &settings = options.aSettings;
    if (!options.bJson)
        return QStringLiteral("%1  %2")
            .arg(file.sFolder + file.sName, QString::number(qMax<qint64>(file.iBytes, 0)))
            .toLocal8Bit();
    QJsonObject line = NewJsonLine(TJsonLine::DryRunFile);
    InsertPlace(line, folder + file.sFolder + file.sName, file.sFolder + file.sName);
    line.insert(QStringLiteral("size"), file.iBytes);
    if (IsShard(settings))
        line.insert(QStringLiteral("shard"), ShardText(settings.aShard));
    return CompactJson(line);
}

// The seed the run's sizes, names and bytes come from.
quint64 RunSeed(const TJobSettings &settings)
{
    return settings.iFileStreamSeed.value_or(settings.iRandomBytesSeed);
}

// The closing line of a dry run: the files, their bytes, the free space and whether they fit.
QByteArray DryRunSummaryLine(const TCliOptions &options, qint64 total, qint64 free, int status)
{
    const TJobSettings &settings = options.aSettings;
    const bool fits = status == ExitCode(TExitStatus::Done);
    if (options.bJson) {
        QJsonObject summary = NewJsonLine(TJsonLine::DryRunSummary);
        summary.insert(QStringLiteral("dry_run"), true);
        summary.insert(QStringLiteral("files_total"), ShardFileCount(settings));
        summary.insert(QStringLiteral("bytes_total"), total);
        summary.insert(QStringLiteral("free_space"), free);
        summary.insert(QStringLiteral("fits"), fits);
        summary.insert(QStringLiteral("exit_status"), status);
        summary.insert(QStringLiteral("seed"), QString::number(RunSeed(settings)));
        if (IsShard(settings))
            summary.insert(QStringLiteral("shard"), ShardText(settings.aShard));
        return CompactJson(summary);
    }
    const QString freeText = free >= 0
                                 ? QStringLiteral("%1 bytes (%2)").arg(free).arg(CliSizeText(free))
                                 : QStringLiteral("unknown");
    const QString files = IsShard(settings) ? QStringLiteral("%1 files of shard %2")
                                                  .arg(ShardFileCount(settings))
                                                  .arg(ShardText(settings.aShard))
                                            : QStringLiteral("%1 files").arg(settings.iCount);
    return QStringLiteral("Dry run: %1, %2 bytes (%3) in %4; free space %5: %6; seed %7")
        .arg(files)
        .arg(total)
        .arg(CliSizeText(total), settings.sFolder, freeText,
             fits ? QStringLiteral("they fit") : QStringLiteral("they do not fit"))
        .arg(RunSeed(settings))
        .toLocal8Bit();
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
        total = SaturatingSum(total, bytes);
        PutLine(out, DryRunFileLine(options, folder, *file));
        if (std::ferror(out))
            return DryRunOutputFailed();
    }
    const int status = ExitCode(fits ? TExitStatus::Done : TExitStatus::NoRoom);
    errno = 0;
    PutLine(out, DryRunSummaryLine(options, total, free, status));
    if (std::fflush(out) != 0 || std::ferror(out))
        return DryRunOutputFailed();
    return StopRequested() ? DryRunStopped() : status;
}

} // namespace

namespace {

// Puts text out on stdout as a whole, as the last thing the program does: false with the error
// told on stderr when it could not be written.
bool PutOut(const QString &sText)
{
    errno = 0;
    std::fputs(sText.toLocal8Bit().constData(), stdout);
    if (std::fflush(stdout) == 0 && !std::ferror(stdout))
        return true;
    TellWriteError(errno);
    return false;
}

} // namespace

namespace {

// Dispatch: the shell completions' word prints the words of options; the word verify first checks a
// manifest's files instead, merge-manifests joins the manifests of a job's shards; a folder of
// either name is given as "-- verify" or "./verify".
std::optional<int> RunCommand(const QStringList &arguments)
{
    if (arguments.size() == 2 && arguments.at(1) == QLatin1String(kCompletionChoicesWord))
        return ExitCode(PutOut(CliCompletionChoices()) ? TExitStatus::Done : TExitStatus::Failed);
    if (arguments.size() > 1 && arguments.at(1) == QLatin1String(kVerifyCommand))
        return RunVerify(arguments.mid(1));
    if (arguments.size() > 1 && arguments.at(1) == QLatin1String(kMergeCommand))
        return RunMergeManifests(arguments.mid(1));
    return std::nullopt;
}

// Parse: the exit status of a parse that ends the program (help, version, a refusal, the usage),
// or nothing for a run.
std::optional<int> EndOfParse(const TCliParseResult &parsed)
{
    switch (parsed.iKind) {
    case TCliParseKind::Help:
    case TCliParseKind::Version:
        return ExitCode(PutOut(parsed.sText) ? TExitStatus::Done : TExitStatus::Failed);
    case TCliParseKind::Error:
        PutError((parsed.sText + QLatin1Char('\n') +
                  (parsed.bPointToHelp ? CliTryHelpLine() + QLatin1Char('\n') : QString()))
                     .toLocal8Bit());
        return ExitCode(TExitStatus::Usage);
    case TCliParseKind::Usage:
        PutError(parsed.sText.toLocal8Bit());
        return ExitCode(TExitStatus::Usage);
    case TCliParseKind::Run:
        break;
    }
    return std::nullopt;
}

// Seed: sizes and random names draw from the shared source, random bytes from the same seed; a
// run without one gets a fresh seed, told in the summary, that repeats it. Every file's size,
// random name and content come from streams of its own, so that any file can be made again, or
// checked, from the seed and its number alone.
quint64 SeedRun(TCliOptions &options, const TMpiRun &mpi)
{
    const quint64 seed = mpi.AgreeSeed(options.iSeed ? *options.iSeed : FreshSeed());
    TRandomSource::Shared().Seed(seed);
    options.aSettings.iRandomBytesSeed = seed;
    options.aSettings.iFileStreamSeed = seed;
    return seed;
}

// The refusals that need the seeded plan: two files of one name, a manifest among the files.
std::optional<int> RefuseSeededRun(const TCliOptions &options)
{
    if (!options.bAllowSameNames) {
        if (const std::optional<TSameNames> same =
                FindSameNames(options.aSettings, TRandomSource::Shared())) {
            TellError(SameNamesError(*same));
            return ExitCode(TExitStatus::Usage);
        }
    }
    if (!options.sManifest.isEmpty()) {
        const QString refusal = ManifestRefusal(options, TRandomSource::Shared());
        if (!refusal.isEmpty()) {
            TellError(
                QStringLiteral("cannot write the manifest %1: %2").arg(options.sManifest, refusal));
            return ExitCode(TExitStatus::Usage);
        }
    }
    return std::nullopt;
}

// The way of writing asked for, refused before anything is made where the system cannot give
// it: io_uring where the kernel gives none, direct I/O where the folder's file system takes none.
std::optional<int> RefuseIoChoice(const TCliOptions &options)
{
    QString reason;
    if (options.aIo.iEngine == TIoEngine::Uring && !UringAvailable(&reason)) {
        TellError(QStringLiteral("io_uring is not available here (%1) (--io uring)").arg(reason));
        return ExitCode(TExitStatus::Usage);
    }
    if (options.aIo.bDirect &&
        !SystemFileSystem(options.aIo).TakesDirectIo(options.aSettings.sFolder, &reason)) {
        TellError(QStringLiteral("%1: %2 (--direct)").arg(options.aSettings.sFolder, reason));
        return ExitCode(TExitStatus::Usage);
    }
    return std::nullopt;
}

// Output: where the live line, the plain lines and the file lines go. A process of a spread job
// writes to what its launcher gave it (mpirun: a terminal of its own, which it reads for the
// launch's output).
TCliOutput ChooseOutput(const TCliOptions &options, bool bSpread)
{
    const bool outTerminal = IsTerminal(stdout);
    const bool errTerminal = IsTerminal(stderr);
    // Lines for a file, a pipe or a launcher go out in large writes.
    static char outBuffer[1 << 16];
    if (!outTerminal || bSpread)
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
    // A line per file only when asked: a pipe or a file gets the summary alone, as a terminal
    // gets the live line and the summary.
    output.bFileLines = options.bVerbose && !options.bJson;
    return output;
}

// Services: what the job is given to make its files with.
TJobServices MakeServices(const TCliOptions &options, TFileSystem &fileSystem, TCliSteps &steps)
{
    TJobServices services;
    services.aFileSystem = &fileSystem;
    services.aIo = options.aIo;
    services.bPauseBeforeChunk = false;
    services.bNoClobber = options.bNoClobber;
    services.iHash = options.iHash;
    services.iAllocation = options.iAllocation;
    services.bStopBetweenPieces = true;
    services.iWriters = options.iWriters;
    // Free space is asked when the files begun could take a share of the last answer.
    services.iFreeSpaceAsking = TFreeSpaceAsking::WhenItMatters;
    // A file is told by what is on disk: written whole, it is done, whatever the writers.
    services.iStatusRule = TStatusRule::WhatIsOnDisk;
    // A manifest is committed only once the files it names are on stable storage and where it
    // names them.
    const bool manifested = !options.sManifest.isEmpty();
    services.iSync = options.iSync.value_or(manifested ? TSyncMode::End : TSyncMode::None);
    services.bCheckMadeFiles = manifested;
    if (options.bResume)
        services.aLeaveAsItIs = [&steps](TGenerationJob &job) { return steps.KeepWholeFile(job); };
    services.aOnBytesWritten = [&steps](qint64 bytes) { steps.OnBytesWritten(bytes); };
    return services;
}

// The first line of the manifest: the shard and its job, or the whole job (also when processes
// under a launcher each make a part of it), with everything that shapes its files.
QByteArray ManifestHeader(const TCliOptions &options, const TMpiRun &mpi)
{
    if (IsShard(options.aSettings) && !mpi.Spread())
        return ShardManifestHeader(options.aSettings, *options.iHash);
    return JobManifestHeader(options.aSettings, *options.iHash, CliVersionNumber());
}

// Manifest: opened by the process that writes it, its folder made as the target folder is (it
// may well be inside it). A shard's manifest names the shard and its job, for the merge of all of
// them; the one manifest of processes under a launcher is the whole job's. False with the reason
// told when it cannot be.
bool OpenManifest(const TCliOptions &options, TFileSystem &fileSystem, const TMpiRun &mpi,
                  std::optional<TManifestWriter> &manifest)
{
    if (options.sManifest.isEmpty() || !mpi.Leads())
        return true;
    manifest.emplace(options.sManifest, fileSystem);
    QString reason;
    const bool opened = fileSystem.MakePath(QFileInfo(options.sManifest).absolutePath(), &reason) &&
                        manifest->Open(&reason) &&
                        manifest->AddHeader(ManifestHeader(options, mpi), &reason);
    if (!opened)
        TellError(
            QStringLiteral("cannot write the manifest %1: %2").arg(options.sManifest, reason));
    return opened;
}

// Finish: the manifest in place or dropped, the summary, the exit status.
int FinishRun(TCliSteps &steps, const TCliOptions &options, TMpiRun &mpi,
              std::optional<TManifestWriter> &manifest)
{
    if (mpi.Spread())
        return mpi.EndPart(steps, options, manifest ? &*manifest : nullptr);
    steps.EndManifest();
    steps.PrintSummary();
    return steps.ExitStatus();
}

// Run: the job made, from the options, by this process (or its part of a spread job).
int RunJob(TCliOptions &options, quint64 seed, TMpiRun &mpi)
{
    TFileSystem &fileSystem = SystemFileSystem(options.aIo);
    TJobFlags flags;
    TCliSteps steps(options, flags, ChooseOutput(options, mpi.Spread()), fileSystem);
    steps.SetSeed(seed);
    const TJobServices services = MakeServices(options, fileSystem, steps);

    std::optional<TManifestWriter> manifest;
    const bool ready = OpenManifest(options, fileSystem, mpi, manifest);
    if (!mpi.BeginPart(steps, options, ready))
        return ExitCode(manifest && manifest->Fault() == TManifestFault::NoRoom
                            ? TExitStatus::NoRoom
                            : TExitStatus::Failed);
    if (manifest && !mpi.Spread())
        steps.SetManifest(&*manifest);

    StopJobOnSignal(flags);
    RunGenerationJob(steps, flags, services);
    const int status = FinishRun(steps, options, mpi, manifest);
    ForgetJob();
    return status;
}

} // namespace

int RunCli(const QStringList &arguments)
{
    if (const std::optional<int> status = RunCommand(arguments))
        return *status;
    const TCliParseResult parsed =
        ParseCliArguments(arguments, CurrentFolder(), ProcessEnvironmentMap());
    if (const std::optional<int> status = EndOfParse(parsed))
        return *status;
    TCliOptions options = parsed.aOptions;
    TMpiRun &mpi = TMpiRun::Current();
    const quint64 seed = SeedRun(options, mpi);
    // The bytes to standard output end as SIGPIPE ends them, as they were started with it.
    if (options.bStdout)
        return WriteFileToStdout(options);
    if (const std::optional<int> status = PlanFillRun(options))
        return *status;
#ifdef Q_OS_UNIX
    // A reader that went away is told by the failed write (EPIPE), which stops the job cleanly.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    if (const std::optional<int> status = RefuseSeededRun(options))
        return *status;
    if (const std::optional<int> status = RefuseIoChoice(options))
        return *status;
    if (options.bDryRun)
        return mpi.AgreeStatus(mpi.Leads() ? PrintDryRun(options, SystemFileSystem(), stdout) : 0);
    mpi.TakePart(options.aSettings);
    return RunJob(options, seed, mpi);
}
