#include "engine/file_plan.h"

#include "engine/file_random.h"
#include "engine/names.h"
#include "engine/saturating.h"
#include "engine/size_text.h"

#include <QHash>
#include <algorithm>

namespace {

// Whether every ordinal name of the job is a different one: the template takes the widest
// number whole, so narrower ones (no blanks in them) are whole too and padding keeps them apart.
bool OrdinalNamesDiffer(const TJobSettings &settings)
{
    // Numbers start at 0, so 1000 files end at 999, three digits; a larger iOrdinalWidth wins.
    const QString widest = QString::number(qMax(settings.iCount - 1, 0));
    const qsizetype width = qMax<qsizetype>(widest.size(), settings.iOrdinalWidth);
    // Two private-use characters stand in for the digits. A template that already holds one would
    // spoil the count below, so the answer is then false and FindSameNames compares the real
    // names.
    const QChar first(0xE000);
    const QChar second(0xE001);
    if (settings.sTemplate.contains(first) || settings.sTemplate.contains(second))
        return false;
    QString withFirst = FillNameTemplate(settings.sTemplate, QString(width, first));
    const QString withSecond = FillNameTemplate(settings.sTemplate, QString(width, second));
    // Any other count means that the template did not take the number whole exactly once.
    if (withFirst.count(first) != width)
        return false;
    return withFirst.replace(first, second) == withSecond;
}

} // namespace

void PlanCurrentFile(TGenerationJob &job, qint32 number, TRandomSource &random)
{
    // The folder is made anew only when the file goes into another one than the last file.
    if (job.sCurrentFolder.isEmpty() ||
        job.aLayout.Leaf(job.iCurrentFileIndex) != job.aLayout.Leaf(number))
        job.sCurrentFolder = job.aLayout.Folder(number);
    job.iCurrentFileIndex = number;
    const quint64 seed = job.aContentShape.iSeed;
    if (job.bFileStreams) {
        // The file's size from its number alone.
        if (TSizeMode(job.iFileSizeType) == TSizeMode::Growing) {
            job.iCurrentFileSize =
                SaturatingSum(job.iSizeStart, SaturatingProduct(number, job.iSizeIncrease));
        } else if (TSizeMode(job.iFileSizeType) == TSizeMode::Random) {
            TXoshiro256 sizes(FileStreamSeed(seed, quint64(number), TFileStream::Size));
            job.iCurrentFileSize = sizes.Between(job.iSizeStart, job.iSizeEnd);
        }
    }
    job.iFileSizeToWrite = number == job.iLastFile && job.iLastFileBytes
                               ? *job.iLastFileBytes
                               : SaturatingProduct(job.iCurrentFileSize, job.iMulti);
    job.iFileLength = std::max<qint64>(job.iFileSizeToWrite, 0);
    job.iFileBytesWritten = 0;
    switch (TNamingKind(job.iFileNameType)) {
    case TNamingKind::SizeAppended:
        job.sCurrentFileName = FillNameTemplate(
            job.sBaseFileName,
            FormatFileSize(job.iFileSizeToWrite,
                           job.sDecimalSymbol.isNull() ? UserDecimalSymbol() : job.sDecimalSymbol));
        return;
    case TNamingKind::RandomString:
        if (job.bFileStreams) {
            TXoshiro256 names(FileStreamSeed(seed, quint64(number), TFileStream::Name));
            job.sCurrentFileName = FillNameTemplate(job.sBaseFileName, RandomLetters(15, names));
        } else {
            job.sCurrentFileName = FillNameTemplate(job.sBaseFileName, RandomLetters(15, random));
        }
        return;
    case TNamingKind::Ordinal:
        break;
    }
    job.sCurrentFileName = OrdinalFileName(job.sBaseFileName, number, job.iOrdinalWidth);
}

// Call it once after each planned file: the size it leaves is the one the next PlanCurrentFile
// multiplies.
void AdvanceFileSize(TGenerationJob &job, TRandomSource &random)
{
    // From streams of their own, sizes are drawn per file when it is planned.
    if (job.bFileStreams)
        return;
    if (TSizeMode(job.iFileSizeType) == TSizeMode::Growing)
        job.iCurrentFileSize = SaturatingSum(job.iCurrentFileSize, job.iSizeIncrease);
    else if (TSizeMode(job.iFileSizeType) == TSizeMode::Random)
        job.iCurrentFileSize = random.Between64(job.iSizeStart, job.iSizeEnd);
}

TFilePlan::TFilePlan(const TJobSettings &settings, const TRandomSource &random)
    : aRandom(random), iCount(settings.iCount)
{
    ApplyJobFields(aJob, settings, aRandom);
    iNext = aJob.iFirstFile;
}

std::optional<TPlannedFile> TFilePlan::Next()
{
    if (iNext >= iCount)
        return std::nullopt;
    PlanCurrentFile(aJob, iNext, aRandom);
    TPlannedFile file{iNext, aJob.sCurrentFileName, aJob.sCurrentFolder, aJob.iFileSizeToWrite};
    AdvanceFileSize(aJob, aRandom);
    // The sum is made in 64 bits so that it cannot overflow, then capped at iCount. From file 1 of
    // 10 in steps of 4 come 1, 5 and 9, then 10, which ends the plan. A step below 1 counts as 1,
    // so the walk always moves on.
    iNext = qint32(std::min<qint64>(qint64(iNext) + std::max(aJob.iFileStep, 1), iCount));
    return file;
}

namespace {

// The path below the target folder of file `number` of the plan, planned again from the start.
QString PlannedPath(const TJobSettings &settings, const TRandomSource &random, qint32 number)
{
    TFilePlan plan(settings, random);
    while (std::optional<TPlannedFile> file = plan.Next()) {
        if (file->iNumber == number)
            return file->sFolder + file->sName;
    }
    return {};
}

// Paths seen are kept as 64-bit hashes; space for this many is made at once.
constexpr qsizetype kReservedPaths = qsizetype(1) << 20;

} // namespace

std::optional<TSameNames> FindSameNames(const TJobSettings &settings, const TRandomSource &random)
{
    if (settings.iCount < 2)
        return std::nullopt;
    if (settings.iNaming == TNamingKind::Ordinal && OrdinalNamesDiffer(settings))
        return std::nullopt;
    // Names clash on disk whichever process makes the files: the whole job is looked at.
    TJobSettings whole = settings;
    whole.aShard = {};
    TFilePlan plan(whole, random);
    // Each path's hash with the file that had it first: a repeated hash is a clash when the
    // earlier file, planned again, has the very same path. Paths that only share a hash with an
    // earlier one are kept whole beside.
    QHash<quint64, qint32> seen;
    seen.reserve(std::min<qsizetype>(settings.iCount, kReservedPaths));
    QHash<QString, qint32> aside;
    while (std::optional<TPlannedFile> file = plan.Next()) {
        const QString path = file->sFolder + file->sName;
        const quint64 key = quint64(qHash(path));
        const auto at = seen.constFind(key);
        if (at == seen.constEnd()) {
            seen.emplace(key, file->iNumber);
            continue;
        }
        if (PlannedPath(whole, random, *at) == path)
            return TSameNames{*at, file->iNumber, path};
        if (const auto other = aside.constFind(path); other != aside.constEnd())
            return TSameNames{*other, file->iNumber, path};
        aside.emplace(path, file->iNumber);
    }
    return std::nullopt;
}
