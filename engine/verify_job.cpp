/*
 * Works out what a job's files should hold by planning them again from the job's seed.
 * ExpectJobFiles replays the plan, looks up each planned path among the given names and fills the
 * matching entry with its size and a content function from JobFileContent. Entries the plan never
 * reaches stay as they were.
 */
#include "engine/content_source.h"
#include "engine/file_plan.h"
#include "engine/random_source.h"
#include "engine/verify.h"

#include <QHash>
#include <algorithm>

std::function<void(qint64, char *, qint64)> JobFileContent(const TJobSettings &settings,
                                                           qint32 number, qint64 fileLength)
{
    std::optional<TContentSource> source = SettingsContentSource(settings, number, fileLength);
    // The empty function must be tested before use: calling it throws std::bad_function_call.
    if (!source)
        return {};
    // Holds its own copy of the source, so it stays valid after this call returns.
    return [content = *source](qint64 offset, char *data, qint64 length) mutable {
        content.Fill(offset, data, length);
    };
}

qsizetype ExpectJobFiles(const TJobSettings &settings, std::span<const QString> names,
                         std::vector<TExpectedFile> &files)
{
    // Without file streams, random sizes and names come from draws the run alone knew.
    if (!settings.iFileStreamSeed)
        return 0;
    // Maps a name to its index in files; of equal names the last index wins.
    QHash<QString, qsizetype> byName;
    byName.reserve(qsizetype(names.size()));
    for (size_t i = 0; i < names.size() && i < files.size(); ++i)
        byName.insert(names[i], qsizetype(i));
    // Every shard's files: a manifest may hold any of them.
    TJobSettings whole = settings;
    whole.aShard = {};
    const TRandomSource random(*whole.iFileStreamSeed);
    TFilePlan plan(whole, random);
    // Flags rather than a counter, so a path planned twice counts once.
    std::vector<char> found(files.size(), 0);
    while (const std::optional<TPlannedFile> file = plan.Next()) {
        const auto at = byName.constFind(file->sFolder + file->sName);
        if (at == byName.constEnd())
            continue;
        TExpectedFile &expected = files[size_t(*at)];
        const qint64 length = std::max<qint64>(file->iBytes, 0);
        expected.iSize = length;
        expected.aContent = JobFileContent(whole, file->iNumber, length);
        found[size_t(*at)] = 1;
    }
    return qsizetype(std::count(found.begin(), found.end(), char(1)));
}
