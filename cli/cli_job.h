#pragma once

#include "cli/cli_options.h"
#include "engine/generation_job.h"
#include "engine/settings_steps.h"

#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <cstdio>

class TFileSystem;

// Where a run writes what it shows.
struct TCliOutput
{
    FILE *aOut = stdout;     // file lines, JSON lines, the summary
    FILE *aErr = stderr;     // warnings and errors
    FILE *aLive = nullptr;   // the terminal that shows the live progress line, if any
    int iLiveWidth = 80;     // its width in characters
    bool bFileLines = false; // one line per finished file on aOut
};

// How a run ended.
enum class TCliOutcome
{
    Done,
    Cancelled,
    DiskFull,
    Failed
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

    TCliOutcome Outcome() const;
    int ExitStatus() const;

    // The closing line (or JSON object) of the run.
    void PrintSummary();

private:
    void StopIfRequested();
    void DrawLiveLine(bool force);
    void ClearLiveLine();
    void WriteLine(FILE *to, const QByteArray &line);
    void FlushSoon();

    const TCliOptions &aOptions;
    TJobFlags &aFlags;
    TCliOutput aOutput;
    QElapsedTimer aClock;
    qint64 iLastDraw = -1;
    qint64 iLastFlush = 0;
    int iLiveLength = 0;

    qint64 iBytesWritten = 0;
    qint64 iFileBytesWritten = 0;
    qint32 iFilesTotal = 0;
    qint32 iFilesDone = 0;
    qint32 iFilesEnded = 0;
    qint32 iFilesSkipped = 0;
    qint64 iCurrentSize = 0;
    QString sCurrentName;
    QString sCurrentPath;
    bool bDiskFull = false;
    bool bFailed = false;
    QString sFailure;
};

// The whole program: parses the arguments (arguments[0] is the program), runs the job and
// returns the exit status.
int RunCli(const QStringList &arguments);
