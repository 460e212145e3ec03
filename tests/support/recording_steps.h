#pragma once

// A front end for jobs under test: it fills the job's settings from plain input values, keeps a
// list of rows as the window would, and logs every step with the job fields it saw.

#include "engine/file_system.h"
#include "engine/generation_job.h"
#include "engine/job_settings.h"
#include "engine/size_text.h"
#include "tests/support/job_texts.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

struct TStepCall
{
    QString sStep;
    QString sFileName;    // sCurrentFileName
    qint64 iFileSize = 0; // iFileSizeToWrite
    QString sStatus;      // sTmp
    TListRowId aListItem = kNoRow;
    QString sMessage; // ReportJobFailed only
    bool bGeneratingFiles = false;
    bool bCanContinue = false;
};

class TRecordingSteps : public JobWindowSteps
{
public:
    // The inputs a job reads.
    QString sCountText = QStringLiteral("1");
    QString sFolderText;
    QString sExecutableFolder = QStringLiteral("/nowhere/");
    TJobOptionInputs aInputs;
    std::optional<TJobSettings> aSettings; // when set, taken instead of reading aInputs
    TPathRules iRules = NativePathRules();
    TFileSystem *aFileSystem = nullptr; // nullptr: SystemFileSystem()
    TJobFlags *aFlags = nullptr;        // when set, each call records the flags it saw

    // Called with the step's name before and after the step does its own work; either may
    // throw or change the job to drive a case.
    std::function<void(const QString &, TGenerationJob &)> aBeforeStep;
    std::function<void(const QString &, TGenerationJob &)> aAfterStep;

    std::vector<TStepCall> aCalls;
    std::vector<TRow> aRows; // index = row id, oldest first
    QString sLetterShown;    // what the letter input shows after ReadJobOptions

    // The inputs of a job of sCount files of sSize (in size unit iUnit) of the letter sLetter.
    void SetLetterFiles(const QString &sCount, const QString &sLetter, const QString &sSize,
                        int iUnit)
    {
        sCountText = sCount;
        aInputs.bNullChecked = false;
        aInputs.bLetterChecked = true;
        aInputs.sLetterText = sLetter;
        aInputs.sSizeText = sSize;
        aInputs.iSizeUnit = iUnit;
    }

    QStringList StepNames() const
    {
        QStringList names;
        for (const TStepCall &call : aCalls)
            names << call.sStep;
        return names;
    }

    std::vector<TStepCall> CallsOf(const QString &sStep) const
    {
        std::vector<TStepCall> found;
        for (const TStepCall &call : aCalls)
            if (call.sStep == sStep)
                found.push_back(call);
        return found;
    }

    QStringList RowStatuses() const
    {
        QStringList statuses;
        for (const TRow &row : aRows)
            statuses << row.sStatus;
        return statuses;
    }

    QStringList RowNames() const
    {
        QStringList names;
        for (const TRow &row : aRows)
            names << row.sName;
        return names;
    }

    void ShowJobStarted(TGenerationJob &job) override
    {
        Enter(QStringLiteral("ShowJobStarted"), job);
        ApplyFileCount(job, ReadFileCount(sCountText));
        Leave(QStringLiteral("ShowJobStarted"), job);
    }

    void ReadDestination(TGenerationJob &job) override
    {
        Enter(QStringLiteral("ReadDestination"), job);
        ApplyDestination(job, ReadFolder(sFolderText, sExecutableFolder), iRules);
        Leave(QStringLiteral("ReadDestination"), job);
    }

    void ReadJobOptions(TGenerationJob &job) override
    {
        Enter(QStringLiteral("ReadJobOptions"), job);
        aRows.clear();
        const TJobSettings settings = aSettings ? *aSettings : ReadJobOptionInputs(aInputs);
        sLetterShown = ShownLetterText(aInputs);
        ApplyJobOptions(job, settings, aFileSystem != nullptr ? *aFileSystem : SystemFileSystem());
        Leave(QStringLiteral("ReadJobOptions"), job);
    }

    void AddFileRow(TGenerationJob &job) override
    {
        Enter(QStringLiteral("AddFileRow"), job);
        aRows.push_back({job.sCurrentFileName, FormatFileSize(job.iFileSizeToWrite),
                         QStringLiteral("Generating ...")});
        job.aListItem = TListRowId(aRows.size() - 1);
        Leave(QStringLiteral("AddFileRow"), job);
    }

    void ReportDiskFull(TGenerationJob &job, const QString &sMessage) override
    {
        Enter(QStringLiteral("ReportDiskFull"), job, sMessage);
        Leave(QStringLiteral("ReportDiskFull"), job);
    }

    void SetFileRowStatus(TGenerationJob &job) override
    {
        Enter(QStringLiteral("SetFileRowStatus"), job);
        if (job.aListItem != kNoRow && job.aListItem < TListRowId(aRows.size()))
            aRows[size_t(job.aListItem)].sStatus = job.sTmp;
        Leave(QStringLiteral("SetFileRowStatus"), job);
    }

    void ReportNoDrive(TGenerationJob &job, const QString &sMessage) override
    {
        Enter(QStringLiteral("ReportNoDrive"), job, sMessage);
        Leave(QStringLiteral("ReportNoDrive"), job);
    }

    void ShowJobEnded(TGenerationJob &job) override
    {
        Enter(QStringLiteral("ShowJobEnded"), job);
        Leave(QStringLiteral("ShowJobEnded"), job);
    }

    void ReportJobFailed(TGenerationJob &job, const QString &sMessage) override
    {
        Enter(QStringLiteral("ReportJobFailed"), job, sMessage);
        Leave(QStringLiteral("ReportJobFailed"), job);
    }

private:
    void Enter(const QString &sStep, TGenerationJob &job, const QString &sMessage = QString())
    {
        TStepCall call;
        call.sStep = sStep;
        call.sFileName = job.sCurrentFileName;
        call.iFileSize = job.iFileSizeToWrite;
        call.sStatus = job.sTmp;
        call.aListItem = job.aListItem;
        call.sMessage = sMessage;
        if (aFlags != nullptr) {
            call.bGeneratingFiles = aFlags->bGeneratingFiles.load();
            call.bCanContinue = aFlags->bCanContinue.load();
        }
        aCalls.push_back(call);
        if (aBeforeStep)
            aBeforeStep(sStep, job);
    }

    void Leave(const QString &sStep, TGenerationJob &job)
    {
        if (aAfterStep)
            aAfterStep(sStep, job);
    }
};
