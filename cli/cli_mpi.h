#pragma once

// A job spread over the processes of an MPI launch (mpirun -np N plenwick-cli ...): process r of
// N makes the files whose number leaves r when divided by N, all from the seed process 0 drew or
// was given, so that together they make the files a single process makes. The first process
// tells the whole job's summary and writes the one manifest; a process that ends early stops the
// others after the piece they are writing; every process ends with the job's status.
//
// A build without MPI, or a program started without an MPI launcher, is a single process and
// everything here leaves the run as it is.

#include "cli/job_peers.h"
#include "cli/manifest_sink.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <memory>

class TCliSteps;
struct TCliFigures;
class TManifestWriter;
struct TCliOptions;
struct TJobFlags;
struct TJobSettings;

// The program's place in the launch that started it: joined for the life of the object (made
// once, first thing in main), left on every way out.
class TMpiLaunch
{
public:
    TMpiLaunch(int *argc, char ***argv);
    ~TMpiLaunch();
    TMpiLaunch(const TMpiLaunch &) = delete;
    TMpiLaunch &operator=(const TMpiLaunch &) = delete;
};

// The processes a job is spread over, as this process sees them.
class TMpiRun final : public TJobPeers, public TManifestSink
{
public:
    TMpiRun();
    ~TMpiRun() override;
    TMpiRun(const TMpiRun &) = delete;
    TMpiRun &operator=(const TMpiRun &) = delete;

    // More than one process makes the job.
    bool Spread() const { return iSize > 1; }
    // This process tells the summary and writes the manifest.
    bool Leads() const { return iRank == 0; }
    int Rank() const { return iRank; }
    int Size() const { return iSize; }

    // The seed of the whole job: the first process's.
    quint64 AgreeSeed(quint64 seed) const;

    // An exit status every process returns: the most severe of theirs (failed, 1, over no room,
    // 3, over stopped, 130, over done, 0), as a single process tells them.
    int AgreeStatus(int status) const;

    // Settings made to this process's part of the job.
    void TakePart(TJobSettings &settings) const;

    // Before the job: keeps this process's manifest lines aside when a manifest is asked for and
    // hooks the steps to this run. True when every process is ready (bReady on each).
    bool BeginPart(TCliSteps &steps, const TCliOptions &options, bool bReady);

    // From the job's steps: a stop from another process ends this one after its current piece
    // (flags cleared); this process's own early end is told to the others.
    void Poll(TJobFlags &flags) override;
    // Any process but the first hands its lines for standard output to the first.
    bool PassLine(const QByteArray &line) override;

    // Whether manifest lines are kept aside here, and the line of file iFile (in file order).
    bool KeepsLines() const;
    bool TakeLine(qint64 iFile, const QByteArray &line, QString *sReason) override;
    // A line kept aside never fails for want of room in the manifest's file system.
    bool NoRoom() const override { return false; }

    // After the job: the whole job's figures, the manifest in place when every file was made
    // (pulled from every process by the first, in file order), the summary on the first
    // process; returns the job's exit status, the same on every process.
    int EndPart(TCliSteps &steps, const TCliOptions &options, TManifestWriter *manifest);

    // The run of this process.
    static TMpiRun &Current();

private:
    // The steps of EndPart: this process's kept lines flushed, the whole job's figures agreed
    // (with the lines kept, and whether any process failed to keep one), the manifest gathered by
    // the first process and put in place or dropped.
    void FlushKeptLines(const TCliOptions &options);
    TCliFigures AgreeFigures(const TCliFigures &own, const TCliOptions &options, qint64 *iLines,
                             bool *bLinesFailed);
    int GatherManifest(const TCliFigures &whole, qint64 iLines, const TCliOptions &options,
                       TManifestWriter *manifest);
    void EndManifest(TCliFigures &whole, qint64 iLines, bool bLinesFailed,
                     const TCliOptions &options, TManifestWriter *manifest);

    struct TState;
    std::unique_ptr<TState> aState;
    int iRank = 0;
    int iSize = 1;
};
