#include "engine/job_settings.h"

#include "engine/file_system.h"
#include "engine/generation_job.h"
#include "engine/names.h"
#include "engine/number_rule.h"
#include "engine/random_source.h"

void ApplyFileCount(TGenerationJob &job, const QString &sCountText)
{
    job.iFileNumber = ReadNumber(sCountText, 0);
}

void ApplyDestination(TGenerationJob &job, const QString &sFolderText,
                      const QString &sExecutableFolder, TPathRules rules)
{
    QString folder = sFolderText;
    if (TrimText(folder).isEmpty())
        folder = sExecutableFolder;
    const QChar delimiter = PathDelimiter(rules);
    if (!folder.endsWith(delimiter))
        folder += delimiter;
    job.sDirectoryToWriteTo = folder;
    job.sDriveLetter = TrimText(DrivePart(folder, rules));
    job.bCont = !job.sDriveLetter.isEmpty();
}

QString ApplyJobOptions(TGenerationJob &job, const TJobOptionInputs &inputs, TFileSystem &fs)
{
    // Content.
    QString letterText = inputs.sLetterText;
    if (inputs.bNullChecked) {
        job.bUseRandomData = false;
        job.sCharToWrite = QChar(u'\0');
    } else if (inputs.bLetterChecked) {
        job.bUseRandomData = false;
        if (TrimText(letterText).isEmpty())
            letterText = QStringLiteral("A");
        job.sCharToWrite = TrimText(letterText).at(0);
    } else {
        // The first chunk draws the first letter.
        job.bUseRandomData = true;
    }

    // Size mode.
    int unitIndex = inputs.iSizeUnit;
    if (inputs.bGrowingChecked) {
        unitIndex = inputs.iGrowingUnit;
        job.iFileSizeType = 1;
        job.iSizeStart = ReadNumber(inputs.sStartText, 0);
        job.iSizeIncrease = ReadNumber(inputs.sStepText, 0);
        job.iCurrentFileSize = job.iSizeStart;
    } else if (inputs.bRandomChecked) {
        unitIndex = inputs.iRandomUnit;
        job.iFileSizeType = 2;
        const qint32 first = ReadNumber(inputs.sLowText, 0);
        const qint32 second = ReadNumber(inputs.sHighText, 0);
        job.iSizeStart = first;
        job.iSizeEnd = second;
        job.iCurrentFileSize = TRandomSource::Shared().Between(first, second);
    } else {
        job.iCurrentFileSize = ReadNumber(inputs.sSizeText, 0);
        job.iFileSizeType = 0;
    }

    job.iMulti = UnitMultiplier(unitIndex);

    job.sBaseFileName = inputs.sTemplateText;
    if (TrimText(job.sBaseFileName).isEmpty())
        job.sBaseFileName = QStringLiteral("File%s.txt");

    // Whether the folder could be made shows when its first file is created; the reason is
    // kept for that message.
    // A folder that cannot be named to the system is not made at all; the job refuses it.
    if (!IsRefusedFolderName(job.sDirectoryToWriteTo)) {
        QString folderReason;
        const bool made = fs.MakePathWithReason(job.sDirectoryToWriteTo, &folderReason);
        job.sFolderFailure = made ? QString() : folderReason;
    }

    if (inputs.bSizeAppendedChecked)
        job.iFileNameType = 1;
    else if (inputs.bRandomStringChecked)
        job.iFileNameType = 2;
    else
        job.iFileNameType = 0;

    return letterText;
}
