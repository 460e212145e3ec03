#pragma once

#include "cli/cli_options.h"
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

// Columns a text takes on a terminal: wide (East Asian) characters two, combining marks none.
int DisplayColumns(const QString &sText);

// The longest start of sText that takes at most iColumns columns.
QString CutToColumns(const QString &sText, int iColumns);

// The width of the terminal behind stream, asked anew each time; COLUMNS or 80 when it cannot
// be told.
int TerminalWidth(FILE *stream);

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
    }

private:
    // The current file's whole path.
    QString CurrentPath() const { return sTargetFolder + sCurrentFolder + sCurrentName; }
    void StopIfRequested();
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

    // The facts of the progress line, without the current file's name.
    QString ProgressFacts(bool bPlain);
    qint64 TotalBytes(bool *bEstimate) const;
    qint64 RecentRate();

    const TCliOptions &aOptions;
    TJobFlags &aFlags;
    TCliOutput aOutput;
    QElapsedTimer aClock;
    qint64 iLastDraw = -1;
    qint64 iLastPlain = -1;
    qint64 iLastFlush = -1; // -1: the first line goes out at once
    int iLiveLength = 0;    // columns of the live line on screen
    int iLastWidth = 0;     // the terminal's width at the last drawing, less one
    // (milliseconds, bytes written) of the last few seconds, for the rate.
    std::deque<std::pair<qint64, qint64>> aSamples;
    quint64 iSeed = 0;
    int iOutputError = 0;
    bool bCurrentCreated = false; // the current file may be on disk
    bool bFileOpen = false;       // a file has begun and not yet ended
    // Files on disk that the run left not whole, in file order.
    std::vector<TPartialFile> aPartials;
    qint64 iSizesBefore = 0; // bytes of the files ended so far, as planned

    qint64 iBytesWritten = 0;
    qint32 iFilesTotal = 0;
    qint32 iFilesDone = 0;
    qint32 iFilesEnded = 0;
    qint32 iFilesSkipped = 0;
    qint64 iCurrentSize = 0;
    QString sCurrentName;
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
