/*
 * Turns a free-space target into a file count and sizes before the job starts. The space figures
 * feed PlanFill, the plan is told to the user, and its share is written back into the caller's
 * settings, which therefore differ after a return of nullopt.
 */
#include "cli/cli_fill.h"

#include "cli/cli_options.h"
#include "cli/error_line.h"
#include "cli/exit_status.h"

std::optional<int> PlanFillRun(TCliOptions &options)
{
    if (!options.aFill)
        return std::nullopt;
    const TFillTarget &target = *options.aFill;
    TJobSettings &settings = options.aSettings;
    QString why;
    const std::optional<TSpaceFigures> figures = SpaceOfFolder(settings.sFolder, &why);
    if (!figures) {
        TellError(
            QStringLiteral("cannot tell the free space of %1: %2").arg(settings.sFolder, why));
        return ExitCode(TExitStatus::Failed);
    }
    const std::optional<TFillPlan> plan = PlanFill(target, *figures, settings.aSizes.iFirst);
    if (!plan) {
        TellError(QStringLiteral("--%1 %2 would take more than 2147483647 files of --size %3; "
                                 "give a larger --size")
                      .arg(target.iKind == TFillTarget::TKind::UsedShare
                               ? QStringLiteral("fill")
                               : QStringLiteral("leave-free"),
                           target.sGiven, QString::number(settings.aSizes.iFirst)));
        return ExitCode(TExitStatus::Usage);
    }
    if (!options.bQuiet)
        TellError(FillPlanText(target, settings.sFolder, *plan));
    // The settings are still untouched here, since a target that is already met needs no files.
    if (plan->iBytes <= 0)
        return ExitCode(TExitStatus::Done);
    ApplySizeShare(settings, plan->aShare);
    // The width is that of the count less one, so it must follow ApplySizeShare: 1000 files give
    // 999 and three digits, 1001 give four.
    if (target.bAutoDigits)
        settings.iOrdinalWidth = qint32(QString::number(qMax(settings.iCount - 1, 0)).size());
    return std::nullopt;
}
