#pragma once

#include "cli/cli_options.h"
#include "cli/cli_progress.h"
#include "cli/cli_summary.h"
#include "cli/job_peers.h"
#include "cli/manifest_sink.h"
#include "engine/generation_job.h"
#include "engine/settings_steps.h"

#include <QElapsedTimer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

class TFileSystem;
class TManifestWriter;

// Where a run writes what it shows.
struct TCliOutput
{
    FILE *aOut = stdout;     // file lines, JSON lines, the summary
    FILE *aErr = stderr;     // warnings and errors
    FILE *aLive = nullptr;   // the terminal that shows the live progress line, if any
    bool bClearToEnd = true; // it wipes a line with ESC [K (a "dumb" terminal does not)
    FILE *aPlain = nullptr;  // where plain progress lines go now and then, if anywhere
    bool bFileLines = false; // one line per finished file on aOut
};

// The command-line front end's side of a job: reads the validated options into the job and
// shows progress, file results and errors as text or JSON lines.
class TCliSteps final : public TSettingsSteps
{
public:
    TCliSteps(const TCliOptions &options, TJobFlags &flags, const TCliOutput &output,
              TFileSystem &fileSystem);

    void ShowJobStarted(TGenerationJob &job) override;
    void ReadJobOptions(TGenerationJob &job) override;
    void AddFileRow(TGenerationJob &job) override;
    void ReportDiskFull(TGenerationJob &job, const QString &sMessage) override;
    void SetFileRowStatus(TGenerationJob &job) override;
    void ReportNoDrive(TGenerationJob &job, const QString &sMessage) override;
    void ShowJobEnded(TGenerationJob &job) override;
    void ReportJobFailed(TGenerationJob &job, const QString &sMessage) override;

    // Called after every write of the job.
    void OnBytesWritten(qint64 bytes);

    // The seed the run's sizes, names and contents come from.
    void SetSeed(quint64 seed) { iSeed = seed; }

    // With --resume, asked before the current file is made, on the thread that makes it: true
    // when a whole file of the job is there, which is then kept (its digest in aFileHash when the
    // run hashes), or when a stop came while it was read.
    bool KeepWholeFile(TGenerationJob &job);

    // Every file made goes into manifest (opened), with its path below the folder.
    void SetManifest(TManifestWriter *manifest)
    {
        aManifest = manifest;
        aFileSink.emplace(*manifest);
        aSink = &*aFileSink;
    }

    // Puts the manifest in place when every file was made or left alone, else drops it; tells
    // which, and why when it could not be written.
    void EndManifest();

    // The output (aOut) could not be written: errno of the failure, 0 while it could.
    int OutputError() const { return iOutputError; }

    TCliOutcome Outcome() const;
    int ExitStatus() const;

    // The closing line (or JSON object) of the run: this process's figures, or whole's.
    void PrintSummary(const TCliFigures *whole = nullptr);

    // This process's figures as they are now.
    TCliFigures Figures() const;

    // Writes out what waits for the output, and notes an error of it.
    void FlushOutput();

    // Tells the file the run ended in, not whole, on the error output (when there is one).
    void TellPartialFile();

    // The job is one process's part of a job spread over several: every step looks for a stop
    // from the peers, and the manifest's lines go to sink (when they are kept at all).
    // They share one terminal, where no process draws a live line.
    void SetSpread(TJobPeers *peers, TManifestSink *sink)
    {
        aPeers = peers;
        aSink = sink;
        aOutput.aLive = nullptr;
        aProgress.SetLive(nullptr, aOutput.bClearToEnd);
    }
    // Lines of files another process of a spread job made, written with this one's: one or more,
    // separated by line breaks (the last one's is added here).
    void WritePassedLines(const QByteArray &lines);

private:
    // The current file's whole path.
    QString CurrentPath() const { return sTargetFolder + sCurrentFolder + aCounts.sCurrentName; }
    void StopIfRequested();
    // The steps of a file's end: a lost file counted again, a kept one taken, the counts, the
    // manifest's line and the file's line.
    void RecountLostFile(const TGenerationJob &job);
    bool TakeKeptFile(TGenerationJob &job);
    QString CountEndedFile(const TGenerationJob &job, bool bKept);
    void TakeManifestLine(const TGenerationJob &job);
    void PrintFileLine(const TGenerationJob &job, TFileStatus iStatus, bool bKept, bool bHashed,
                       const QString &sFound);
    void PutFileLine(const QByteArray &line);
    void StopOthers();
    void DrawLiveLine(bool force);
    void ClearLiveLine();
    void PrintPlainLine(bool force);
    void WriteLine(FILE *to, const QByteArray &line);
    void FlushSoon();
    void CheckOutput();
    void ReportNoRoomToWrite(const TGenerationJob &job);
    void ReportCannotHoldFiles(const TGenerationJob &job);
    void Complain(const QString &sMessage);

    const TCliOptions &aOptions;
    TJobFlags &aFlags;
    TCliOutput aOutput;
    QElapsedTimer aClock;
    TRunCounts aCounts;
    TProgressLine aProgress;
    qint64 iLastFlush = -1; // -1: the first line goes out at once
    quint64 iSeed = 0;
    int iOutputError = 0;
    bool bCurrentCreated = false; // the current file may be on disk
    // Files on disk that the run left not whole, in file order.
    std::vector<TPartialFile> aPartials;
    QString sTargetFolder; // the job's folder, ending in the delimiter
    bool bDiskFull = false;
    bool bFailed = false;
    QString sFailure;
    QString sCurrentFolder; // below the target folder, ending in '/'; empty: the folder itself
    TManifestWriter *aManifest = nullptr;
    std::optional<TManifestFileSink> aFileSink;
    TManifestSink *aSink = nullptr; // where manifest lines go, if anywhere
    TJobPeers *aPeers = nullptr;    // the other processes of a spread job
    bool bManifestFailed = false;
    bool bManifestNoRoom = false; // the manifest failed for want of space, inodes or quota
    // --resume: the numbers of the files found whole and not yet reported, and those reported.
    std::mutex aKeptMutex;
    QSet<qint32> aKept;
    qint32 iFilesKept = 0;
};
