#include "cli/cli_mpi.h"

#include "cli/cli_job.h"
#include "cli/cli_options.h"
#include "cli/error_line.h"
#include "cli/exit_status.h"
#include "cli/mpi_lines.h"
#include "cli/mpi_records.h"
#include "cli/mpi_stops.h"
#include "cli/mpi_tags.h"
#include "engine/generation_job.h"
#include "engine/job_settings.h"
#include "engine/manifest_writer.h"

#include <QDir>
#include <QTemporaryFile>
#include <QtEndian>
#include <cstdio>
#include <deque>
#include <vector>

#ifdef PLENWICK_WITH_MPI
#include <mpi.h>
#endif

TMpiRun &TMpiRun::Current()
{
    static TMpiRun run;
    return run;
}

#ifdef PLENWICK_WITH_MPI

namespace {

int CodeOfSeverity(qint64 severity)
{
    return ExitCode(StatusOfSeverity(severity));
}

// A process hands over its kept lines this many at a time; the first process holds at most one
// such batch of each process at once.
constexpr int kBatchLines = 1000;

// The next batch of records from lines (read from where the last one ended); empty at the end.
QByteArray NextBatch(QIODevice &lines)
{
    QByteArray batch;
    for (int i = 0; i < kBatchLines; ++i) {
        const QByteArray head = lines.read(kRecordHead);
        if (head.size() < kRecordHead)
            break;
        const qint32 length = qFromLittleEndian<qint32>(head.constData() + 8);
        const QByteArray line = lines.read(length);
        batch += head;
        batch += line;
        if (line.size() < length)
            break;
    }
    return batch;
}

void Tell(const QString &sMessage)
{
    TellError(sMessage);
}

} // namespace

namespace {

bool gJoined = false;

// Whether an MPI launcher started the program: Open MPI's mpirun, or one that speaks PMI or
// PMIx. A program started otherwise stays a plain process and never starts MPI.
bool LaunchedByMpi()
{
    for (const char *name : {"OMPI_COMM_WORLD_SIZE", "PMIX_RANK", "PMI_RANK", "PMI_SIZE"}) {
        if (qEnvironmentVariableIsSet(name))
            return true;
    }
    return false;
}

} // namespace

struct TMpiRun::TState
{
    std::unique_ptr<QTemporaryFile> aLines; // this process's manifest lines, until the end
    bool bLinesFailed = false;              // a line could not be kept
    qint64 iLinesKept = 0;
    TMpiStops aStops;
    TMpiLines aOutputLines;
    TCliSteps *aSteps = nullptr; // the first process writes the others' lines with its steps
    TMpiLines::TWriter Writer()
    {
        return [this](const QByteArray &lines) { aSteps->WritePassedLines(lines); };
    }
};

namespace {

void JoinLaunch(int *argc, char ***argv)
{
    if (!LaunchedByMpi())
        return;
    // Only the job's thread (the main thread) talks to the other processes.
    int provided = 0;
    gJoined = MPI_Init_thread(argc, argv, MPI_THREAD_FUNNELED, &provided) == MPI_SUCCESS;
}

void LeaveLaunch()
{
    if (!gJoined)
        return;
    int finalized = 0;
    MPI_Finalized(&finalized);
    if (!finalized)
        MPI_Finalize();
}

} // namespace

TMpiRun::TMpiRun() : aState(std::make_unique<TState>())
{
    int initialized = 0;
    int finalized = 0;
    MPI_Initialized(&initialized);
    MPI_Finalized(&finalized);
    if (!initialized || finalized)
        return;
    MPI_Comm_rank(MPI_COMM_WORLD, &iRank);
    MPI_Comm_size(MPI_COMM_WORLD, &iSize);
}

TMpiRun::~TMpiRun() = default;

quint64 TMpiRun::AgreeSeed(quint64 seed) const
{
    if (!Spread())
        return seed;
    std::uint64_t shared = seed;
    MPI_Bcast(&shared, 1, MPI_UINT64_T, 0, MPI_COMM_WORLD);
    return quint64(shared);
}

int TMpiRun::AgreeStatus(int status) const
{
    if (!Spread())
        return status;
    int severity = Severity(status);
    MPI_Allreduce(MPI_IN_PLACE, &severity, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
    return CodeOfSeverity(severity);
}

void TMpiRun::TakePart(TJobSettings &settings) const
{
    if (Spread())
        settings.aShard = {.iIndex = iRank, .iCount = iSize};
}

bool TMpiRun::BeginPart(TCliSteps &steps, const TCliOptions &options, bool bReady)
{
    if (!Spread())
        return bReady;
    TState &state = *aState;
    if (!options.sManifest.isEmpty()) {
        state.aLines = std::make_unique<QTemporaryFile>(
            QDir::tempPath() + QStringLiteral("/plenwick-cli-lines-XXXXXX"));
        if (!state.aLines->open()) {
            Tell(QStringLiteral("cannot keep the manifest's lines in %1: %2")
                     .arg(QDir::tempPath(), state.aLines->errorString()));
            state.aLines.reset();
            bReady = false;
        }
    }
    int ready = bReady ? 1 : 0;
    MPI_Allreduce(MPI_IN_PLACE, &ready, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
    if (ready == 0)
        return false;
    state.aStops.Begin(iRank, iSize);
    state.aOutputLines.Begin(iRank, iSize);
    state.aSteps = &steps;
    steps.SetSpread(this, KeepsLines() ? this : nullptr);
    return true;
}

void TMpiRun::Poll(TJobFlags &flags)
{
    if (!Spread())
        return;
    aState->aOutputLines.Poll(aState->Writer());
    TMpiStops &stops = aState->aStops;
    if (stops.Arrived()) {
        flags.bCanContinue.store(false);
        return;
    }
    // Stopped here (a signal, no room, an output or manifest failure): the others stop too.
    if (!flags.bCanContinue.load())
        stops.Send();
}

bool TMpiRun::PassLine(const QByteArray &line)
{
    if (!Spread() || Leads())
        return false;
    aState->aOutputLines.Pass(line);
    return true;
}

bool TMpiRun::KeepsLines() const
{
    return aState->aLines != nullptr;
}

bool TMpiRun::TakeLine(qint64 iFile, const QByteArray &line, QString *sReason)
{
    TState &state = *aState;
    const QByteArray record = RecordBytes(iFile, line);
    if (state.aLines == nullptr || state.aLines->write(record) != record.size()) {
        state.bLinesFailed = true;
        if (sReason != nullptr)
            *sReason = state.aLines != nullptr ? state.aLines->errorString()
                                               : QStringLiteral("its lines are not kept");
        return false;
    }
    ++state.iLinesKept;
    return true;
}

namespace {

// The heads of the processes' kept lines, as the first process pulls them a batch at a time.
struct TLineHeads
{
    QIODevice &aOwnLines;
    std::vector<std::deque<TLineRecord>> aHeads;
    std::vector<bool> aEnded;
    bool bDamaged = false;

    TLineHeads(QIODevice &ownLines, int size)
        : aOwnLines(ownLines), aHeads(static_cast<size_t>(size)),
          aEnded(static_cast<size_t>(size), false)
    {
    }

    // The next batch of process rank's lines, when its head is empty and it has more.
    void Refill(int rank)
    {
        if (!aHeads[size_t(rank)].empty() || aEnded[size_t(rank)])
            return;
        QByteArray batch;
        if (rank == 0) {
            batch = NextBatch(aOwnLines);
        } else {
            int want = 1;
            MPI_Send(&want, 1, MPI_INT, rank, kPullTag, MPI_COMM_WORLD);
            MPI_Status status;
            MPI_Probe(rank, kBatchTag, MPI_COMM_WORLD, &status);
            int length = 0;
            MPI_Get_count(&status, MPI_BYTE, &length);
            batch.resize(length);
            MPI_Recv(batch.data(), length, MPI_BYTE, rank, kBatchTag, MPI_COMM_WORLD,
                     MPI_STATUS_IGNORE);
        }
        if (batch.isEmpty())
            aEnded[size_t(rank)] = true;
        else if (!ParseRecords(batch, aHeads[size_t(rank)]))
            bDamaged = true;
    }

    // Every line kept was taken, in its place: false with the reason when one was not.
    bool AllTaken(QString *sReason)
    {
        for (int rank = 0; rank < int(aHeads.size()); ++rank) {
            Refill(rank);
            if (bDamaged || !aHeads[size_t(rank)].empty()) {
                if (sReason != nullptr)
                    *sReason =
                        QStringLiteral("the lines of process %1 are not in file order").arg(rank);
                return false;
            }
        }
        return true;
    }
};

// The first process: the lines of every process, file i's from process i mod size, into the
// manifest in file order, a batch of each process at a time; then every other process is told
// it is done. False with the reason when a line is missing or the manifest cannot be written.
bool InterleaveLines(QIODevice &ownLines, int size, qint32 count, qint64 lines,
                     TManifestWriter &manifest, QString *sReason)
{
    TLineHeads heads(ownLines, size);
    bool ok = true;
    qint64 lineNumber = 0;
    for (qint64 file = 0; file < count && ok && !heads.bDamaged; ++file) {
        const int rank = int(file % size);
        heads.Refill(rank);
        std::deque<TLineRecord> &head = heads.aHeads[size_t(rank)];
        // A file left alone has no line.
        if (head.empty() || head.front().iFile != file)
            continue;
        ok = manifest.Add(lineNumber++, head.front().aLine, sReason);
        head.pop_front();
    }
    ok = ok && heads.AllTaken(sReason);
    if (ok && lineNumber != lines) {
        ok = false;
        if (sReason != nullptr)
            *sReason =
                QStringLiteral("%1 of its %2 lines were handed over").arg(lineNumber).arg(lines);
    }
    for (int rank = 1; rank < size; ++rank) {
        int want = 0;
        MPI_Send(&want, 1, MPI_INT, rank, kPullTag, MPI_COMM_WORLD);
    }
    return ok;
}

// Any other process: hands its lines to the first, a batch per request, until it is done.
void ServeLines(QIODevice &lines)
{
    for (;;) {
        int want = 0;
        MPI_Recv(&want, 1, MPI_INT, 0, kPullTag, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
        if (want == 0)
            return;
        const QByteArray batch = NextBatch(lines);
        MPI_Send(batch.constData(), int(batch.size()), MPI_BYTE, 0, kBatchTag, MPI_COMM_WORLD);
    }
}

} // namespace

void TMpiRun::FlushKeptLines(const TCliOptions &options)
{
    TState &state = *aState;
    if (state.aLines != nullptr && !state.bLinesFailed && !state.aLines->flush()) {
        state.bLinesFailed = true;
        Tell(QStringLiteral("cannot write the manifest %1: %2")
                 .arg(options.sManifest, state.aLines->errorString()));
    }
}

TCliFigures TMpiRun::AgreeFigures(const TCliFigures &own, const TCliOptions &options,
                                  qint64 *iLines, bool *bLinesFailed)
{
    TState &state = *aState;
    // A failed file ends the job with no step after it: the others are told here.
    if (own.iOutcome != TCliOutcome::Done && !state.aStops.Stopped()) {
        TJobFlags ended;
        ended.bCanContinue.store(false);
        Poll(ended);
    }

    // The whole job's figures: counts and bytes added up, the slowest process's time, the worst
    // outcome and status, and whether every line was kept.
    qint64 sums[5] = {own.iFilesDone, own.iFilesSkipped, own.iBytesWritten,
                      state.aStops.Sent() ? 1 : 0, state.iLinesKept};
    MPI_Allreduce(MPI_IN_PLACE, sums, 5, MPI_INT64_T, MPI_SUM, MPI_COMM_WORLD);
    qint64 maxima[4] = {own.iNanoseconds, qint64(own.iOutcome), Severity(own.iExitStatus),
                        state.bLinesFailed ? 1 : 0};
    MPI_Allreduce(MPI_IN_PLACE, maxima, 4, MPI_INT64_T, MPI_MAX, MPI_COMM_WORLD);

    // Stops still on their way are taken in before anything else passes between the processes.
    state.aStops.End(sums[3]);

    *iLines = sums[4];
    *bLinesFailed = maxima[3] != 0;
    return {.iFilesDone = qint32(sums[0]),
            .iFilesSkipped = qint32(sums[1]),
            .iFilesTotal = options.aSettings.iCount,
            .iBytesWritten = sums[2],
            .iNanoseconds = maxima[0],
            .iOutcome = TCliOutcome(int(maxima[1])),
            .iExitStatus = CodeOfSeverity(maxima[2])};
}

int TMpiRun::GatherManifest(const TCliFigures &whole, qint64 iLines, const TCliOptions &options,
                            TManifestWriter *manifest)
{
    TState &state = *aState;
    // 1: committed; 0: not; -1: not, for want of room.
    int written = 0;
    state.aLines->seek(0);
    if (!Leads()) {
        ServeLines(*state.aLines);
    } else {
        QString reason;
        if (manifest != nullptr &&
            InterleaveLines(*state.aLines, iSize, whole.iFilesTotal, iLines, *manifest, &reason) &&
            manifest->Commit(&reason)) {
            written = 1;
        } else {
            if (manifest != nullptr) {
                if (manifest->Fault() == TManifestFault::NoRoom)
                    written = -1;
                manifest->Abandon();
            }
            Tell(QStringLiteral("cannot write the manifest %1: %2").arg(options.sManifest, reason));
        }
    }
    MPI_Bcast(&written, 1, MPI_INT, 0, MPI_COMM_WORLD);
    return written;
}

void TMpiRun::EndManifest(TCliFigures &whole, qint64 iLines, bool bLinesFailed,
                          const TCliOptions &options, TManifestWriter *manifest)
{
    if (options.sManifest.isEmpty())
        return;
    const bool linesKept = !bLinesFailed;
    const std::optional<QString> heldBack = ManifestHeldBack(
        options.sManifest, whole.iFilesDone, whole.iFilesSkipped, whole.iFilesTotal, false);
    int written = 0;
    if (linesKept && !heldBack) {
        written = GatherManifest(whole, iLines, options, manifest);
    } else if (Leads()) {
        if (manifest != nullptr)
            manifest->Abandon();
        if (linesKept)
            Tell(*heldBack);
    }
    // A manifest that could not be written fails the job (for want of room, as a file that
    // finds none); one held back because files are missing does not add to what the job's
    // status tells already.
    const bool failed = !linesKept || (!heldBack && written != 1);
    const int status = ExitCode(written == -1 ? TExitStatus::NoRoom : TExitStatus::Failed);
    if (failed && Severity(whole.iExitStatus) < Severity(status))
        whole.iExitStatus = status;
}

int TMpiRun::EndPart(TCliSteps &steps, const TCliOptions &options, TManifestWriter *manifest)
{
    steps.FlushOutput();
    FlushKeptLines(options);
    aState->aOutputLines.End(aState->Writer());
    qint64 lines = 0;
    bool linesFailed = false;
    TCliFigures whole = AgreeFigures(steps.Figures(), options, &lines, &linesFailed);
    EndManifest(whole, lines, linesFailed, options, manifest);
    aState->aLines.reset();

    if (!Leads()) {
        steps.TellPartialFile();
        return whole.iExitStatus;
    }
    steps.PrintSummary(&whole);
    // The summary itself could not be written: this process tells it by its status.
    if (steps.OutputError() != 0 && Severity(whole.iExitStatus) < Severity(TExitStatus::Failed))
        return ExitCode(TExitStatus::Failed);
    return whole.iExitStatus;
}

#else

struct TMpiRun::TState
{
};

namespace {

// A program without MPI is always a process of its own.
void JoinLaunch(int *, char ***) {}

void LeaveLaunch() {}

} // namespace

TMpiRun::TMpiRun() : aState(std::make_unique<TState>()) {}

TMpiRun::~TMpiRun() = default;

quint64 TMpiRun::AgreeSeed(quint64 seed) const
{
    return seed;
}

int TMpiRun::AgreeStatus(int status) const
{
    return status;
}

void TMpiRun::TakePart(TJobSettings &) const {}

bool TMpiRun::BeginPart(TCliSteps &, const TCliOptions &, bool bReady)
{
    return bReady;
}

void TMpiRun::Poll(TJobFlags &) {}

bool TMpiRun::PassLine(const QByteArray &)
{
    return false;
}

bool TMpiRun::KeepsLines() const
{
    return false;
}

bool TMpiRun::TakeLine(qint64, const QByteArray &, QString *sReason)
{
    if (sReason != nullptr)
        *sReason = QStringLiteral("its lines are not kept");
    return false;
}

int TMpiRun::EndPart(TCliSteps &steps, const TCliOptions &, TManifestWriter *)
{
    steps.EndManifest();
    steps.PrintSummary();
    return steps.ExitStatus();
}

#endif

TMpiLaunch::TMpiLaunch(int *argc, char ***argv)
{
    JoinLaunch(argc, argv);
}

TMpiLaunch::~TMpiLaunch()
{
    LeaveLaunch();
}
