#pragma once

#include "engine/generation_job.h"
#include "engine/job_settings.h"

class TFileSystem;

// Steps for a front end without inputs to read: the three reading steps apply fixed settings;
// the others do nothing but keep the last message. Front ends derive from it and show what
// they choose to.
class TSettingsSteps : public JobWindowSteps
{
public:
    TSettingsSteps(TJobSettings settings, TFileSystem &fileSystem);

    void ShowJobStarted(TGenerationJob &job) override;
    void ReadDestination(TGenerationJob &job) override;
    void ReadJobOptions(TGenerationJob &job) override;
    void AddFileRow(TGenerationJob &job) override;
    void ReportDiskFull(TGenerationJob &job, const QString &sMessage) override;
    void SetFileRowStatus(TGenerationJob &job) override;
    void ReportNoDrive(TGenerationJob &job, const QString &sMessage) override;
    void ShowJobEnded(TGenerationJob &job) override;
    void ReportJobFailed(TGenerationJob &job, const QString &sMessage) override;

    const TJobSettings &Settings() const { return aSettings; }

    // The last warning or failure the job handed over; empty when there was none.
    const QString &LastMessage() const { return sLastMessage; }

protected:
    TFileSystem &FileSystem() const { return aFileSystem; }

private:
    TJobSettings aSettings;
    TFileSystem &aFileSystem;
    QString sLastMessage;
};
