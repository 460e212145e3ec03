/*
 * Runs a generation job from fixed settings: the reading steps pass them to the Apply functions,
 * and the reporting steps all store their text in one shared message.
 */
#include "engine/settings_steps.h"

#include <utility>

// The file system is held by reference and must outlive this object, while the settings are its
// own.
TSettingsSteps::TSettingsSteps(TJobSettings settings, TFileSystem &fileSystem)
    : aSettings(std::move(settings)), aFileSystem(fileSystem)
{
}

void TSettingsSteps::ShowJobStarted(TGenerationJob &job)
{
    ApplyFileCount(job, aSettings.iCount);
}

void TSettingsSteps::ReadDestination(TGenerationJob &job)
{
    ApplyDestination(job, aSettings.sFolder);
}

void TSettingsSteps::ReadJobOptions(TGenerationJob &job)
{
    ApplyJobOptions(job, aSettings, aFileSystem);
}

void TSettingsSteps::AddFileRow(TGenerationJob &) {}

void TSettingsSteps::ReportDiskFull(TGenerationJob &, const QString &sMessage)
{
    // Each report replaces the one before, and no step clears the text.
    sLastMessage = sMessage;
}

void TSettingsSteps::SetFileRowStatus(TGenerationJob &) {}

void TSettingsSteps::ReportNoDrive(TGenerationJob &, const QString &sMessage)
{
    sLastMessage = sMessage;
}

void TSettingsSteps::ShowJobEnded(TGenerationJob &) {}

void TSettingsSteps::ReportJobFailed(TGenerationJob &, const QString &sMessage)
{
    sLastMessage = sMessage;
}
