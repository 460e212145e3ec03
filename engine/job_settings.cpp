/*
 * Carries a job's choices in two stages: input texts and check states are read into a
 * TJobSettings, whose values are then copied into a TGenerationJob. ApplyDestination has to run
 * before ApplyJobOptions, which creates the folder the job then names. ApplyJobFields does the
 * copying without touching the disk, and uses its random source only for random sizes.
 * ShardFileCount must follow the same sharding condition as ApplyJobFields, or the count and the
 * file numbers would disagree.
 */
#include "engine/job_settings.h"

#include "engine/file_system.h"
#include "engine/generation_job.h"
#include "engine/names.h"
#include "engine/number_rule.h"
#include "engine/random_source.h"

qint32 ReadFileCount(const QString &sCountText)
{
    return ReadNumber(sCountText, 0);
}

QString ReadFolder(const QString &sFolderText, const QString &sExecutableFolder)
{
    // Trimming only decides whether the text is blank; a folder typed with outer spaces is
    // returned with them.
    return TrimText(sFolderText).isEmpty() ? sExecutableFolder : sFolderText;
}

TJobSettings ReadJobOptionInputs(const TJobOptionInputs &inputs)
{
    TJobSettings settings;

    if (inputs.bNullChecked) {
        settings.iContent = TContentKind::Zero;
    } else if (inputs.bLetterChecked) {
        settings.iContent = TContentKind::Letter;
        // Trimmed first so that leading spaces are not taken as the letter: "  xyz" gives x.
        const QString letter = TrimText(inputs.sLetterText);
        settings.sLetter = letter.isEmpty() ? QLatin1Char('A') : letter.at(0);
    } else {
        settings.iContent = TContentKind::RandomLetters;
    }

    TSizePlan &sizes = settings.aSizes;
    // The unit has to come from the same group of inputs as the numbers, so each size mode
    // replaces this index with its own.
    int unitIndex = inputs.iSizeUnit;
    if (inputs.bGrowingChecked) {
        unitIndex = inputs.iGrowingUnit;
        sizes.iMode = TSizeMode::Growing;
        sizes.iFirst = ReadNumber(inputs.sStartText, 0);
        sizes.iStep = ReadNumber(inputs.sStepText, 0);
    } else if (inputs.bRandomChecked) {
        unitIndex = inputs.iRandomUnit;
        sizes.iMode = TSizeMode::Random;
        sizes.iFirst = ReadNumber(inputs.sLowText, 0);
        sizes.iSecond = ReadNumber(inputs.sHighText, 0);
    } else {
        sizes.iMode = TSizeMode::Same;
        sizes.iFirst = ReadNumber(inputs.sSizeText, 0);
    }
    sizes.iUnitBytes = UnitMultiplier(unitIndex);

    settings.sTemplate = TrimText(inputs.sTemplateText).isEmpty()
                             ? QString::fromUtf16(kDefaultNameTemplate)
                             : inputs.sTemplateText;
    if (inputs.bSizeAppendedChecked)
        settings.iNaming = TNamingKind::SizeAppended;
    else if (inputs.bRandomStringChecked)
        settings.iNaming = TNamingKind::RandomString;
    else
        settings.iNaming = TNamingKind::Ordinal;
    return settings;
}

QString ShownLetterText(const TJobOptionInputs &inputs)
{
    // Repeats the content choice and blank test of ReadJobOptionInputs, so the letter shown is the
    // letter used; change both together.
    const bool letterContent = !inputs.bNullChecked && inputs.bLetterChecked;
    if (letterContent && TrimText(inputs.sLetterText).isEmpty())
        return QStringLiteral("A");
    return inputs.sLetterText;
}

qint32 ShardFileCount(const TJobSettings &settings)
{
    const TShard &shard = settings.aShard;
    // Without file streams the shard is ignored and the job makes every file.
    if (!settings.iFileStreamSeed || shard.iCount <= 1)
        return settings.iCount;
    // Needed because division rounds toward zero: with 2 files and shard 3 of 4, the formula below
    // would give (2 - 1 - 3) / 4 + 1 = 1 instead of 0.
    if (settings.iCount <= shard.iIndex)
        return 0;
    // With 10 files and shard 1 of 4 this is (10 - 1 - 1) / 4 + 1 = 3, for files 1, 5 and 9.
    return (settings.iCount - 1 - shard.iIndex) / shard.iCount + 1;
}

void ApplyFileCount(TGenerationJob &job, qint32 iCount)
{
    job.iFileNumber = iCount;
}

void ApplyDestination(TGenerationJob &job, const QString &sFolder, TPathRules rules)
{
    QString folder = sFolder;
    const QChar delimiter = PathDelimiter(rules);
    // Paths are built by plain joining, so the folder must end in a delimiter; one already there
    // is not doubled.
    if (!folder.endsWith(delimiter))
        folder += delimiter;
    job.sDirectoryToWriteTo = folder;
    job.sDriveLetter = TrimText(DrivePart(folder, rules));
    job.bCont = !job.sDriveLetter.isEmpty();
}

void ApplyJobFields(TGenerationJob &job, const TJobSettings &settings, TRandomSource &random)
{
    job.bUseRandomData = settings.iContent == TContentKind::RandomLetters;
    job.bUseRandomBytes = settings.iContent == TContentKind::RandomBytes;
    job.iRandomBytesSeed = settings.iRandomBytesSeed;
    // Random letters keep code 0 until the first chunk draws one.
    job.sCharToWrite = settings.iContent == TContentKind::Letter ? settings.sLetter : QChar(u'\0');

    const TSizePlan &sizes = settings.aSizes;
    // The cast relies on the enum's values being the job's mode numbers.
    job.iFileSizeType = quint16(sizes.iMode);
    switch (sizes.iMode) {
    case TSizeMode::Growing:
        job.iSizeStart = sizes.iFirst;
        job.iSizeIncrease = sizes.iStep;
        job.iCurrentFileSize = sizes.iFirst;
        break;
    case TSizeMode::Random:
        job.iSizeStart = sizes.iFirst;
        job.iSizeEnd = sizes.iSecond;
        job.iCurrentFileSize = random.Between64(sizes.iFirst, sizes.iSecond);
        break;
    case TSizeMode::Same:
        job.iCurrentFileSize = sizes.iFirst;
        break;
    }
    job.iMulti = sizes.iUnitBytes;
    // Taken from the whole job's count, so each shard of a 10-file job gets 9; a count of 0 gives
    // -1.
    job.iLastFile = settings.iCount - 1;
    job.iLastFileBytes = settings.iLastFileBytes;
    job.sBaseFileName = settings.sTemplate;
    job.iFileNameType = quint16(settings.iNaming);
    job.iOrdinalWidth = settings.iOrdinalWidth;
    job.sDecimalSymbol = settings.sDecimalSymbol;

    job.bFileStreams = settings.iFileStreamSeed.has_value();
    // An unset seed becomes 0 here, which is also a seed one may choose, so bFileStreams is what
    // tells whether streams are in use.
    job.aContentShape = {.iSeed = settings.iFileStreamSeed.value_or(0),
                         .iCompressiblePercent = settings.iCompressiblePercent,
                         .iDedupePercent = settings.iDedupePercent};
    // A shard's files are the job's files whose number it takes; only file streams make them
    // without the others.
    const bool sharded = job.bFileStreams && settings.aShard.iCount > 1;
    job.iFirstFile = sharded ? settings.aShard.iIndex : 0;
    job.iFileStep = sharded ? settings.aShard.iCount : 1;
    const TTreeShape &tree = settings.aTree;
    // Files per folder takes precedence over a tree when both are set. The layout is built from
    // the whole job's count, not the shard's, so shards of one job share the same layout.
    if (tree.iFilesPerFolder > 0)
        job.aLayout = TTreeLayout::FilesPerFolder(tree.iFilesPerFolder, settings.iCount);
    else if (tree.iDepth > 0)
        job.aLayout = TTreeLayout::Tree(tree.iDepth, tree.iFanout, settings.iCount);
    else
        job.aLayout = TTreeLayout();
}

void ApplyJobOptions(TGenerationJob &job, const TJobSettings &settings, TFileSystem &fs)
{
    ApplyJobFields(job, settings, TRandomSource::Shared());

    // A folder that cannot be named to the system is not made at all; the job refuses it.
    // Whether the folder could be made shows when its first file is created; the reason is
    // kept for that message.
    if (!IsRefusedFolderName(job.sDirectoryToWriteTo)) {
        QString folderReason;
        const bool made = fs.MakePath(job.sDirectoryToWriteTo, &folderReason);
        // Success clears the reason, since CreateFailureReason takes a non-empty one as a sign
        // that the folder could not be made.
        job.sFolderFailure = made ? QString() : folderReason;
    }
}
