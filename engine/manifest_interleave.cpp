/*
 * Spells a job as one header line and reads it back, and merges the lines of N shards into the
 * order an undivided run gives. Both directions of the header rest on JobText: the reader builds
 * settings from the words, spells them again and accepts only an identical text. The merger pulls
 * one line at a time from its sources in turn, with iNext and iRound as its place. At the first
 * source that ends, it asks the others once more to see that their counts fit.
 */
#include "engine/manifest_interleave.h"

#include <QList>
#include <QMap>
#include <initializer_list>
#include <limits>

namespace {

// Both stay arrays: the reader takes their lengths from sizeof, less one for the closing zero.
constexpr char kHeaderStart[] = "# plenwick-cli shard ";
constexpr char kJobWord[] = " job ";

// Plain decimal digits, at most the largest qint32.
std::optional<qint32> ReadNumber(const QByteArray &text)
{
    // The largest qint32, 2147483647, has ten digits, so the sum below cannot overflow; 2147483648
    // passes the loop and is turned down after it. A sign is no digit, so the result is never
    // negative.
    if (text.isEmpty() || text.size() > 10)
        return std::nullopt;
    qint64 value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return qint32(value);
}

// Reads "K/N" with K below N: "2/3" is taken, "3/3" is not. As K is never negative, this also
// rules out a count of 0.
std::optional<TShard> ReadShard(const QByteArray &text)
{
    const QList<QByteArray> parts = text.split('/');
    if (parts.size() != 2)
        return std::nullopt;
    const std::optional<qint32> index = ReadNumber(parts.at(0));
    const std::optional<qint32> count = ReadNumber(parts.at(1));
    if (!index || !count || *index >= *count)
        return std::nullopt;
    return TShard{.iIndex = *index, .iCount = *count};
}

QByteArray Numbers(std::initializer_list<qint64> numbers)
{
    QByteArray text;
    for (const qint64 number : numbers)
        text += (text.isEmpty() ? "" : ",") + QByteArray::number(number);
    return text;
}

QByteArray JobText(const TJobSettings &job, THashKind hash)
{
    const TSizePlan &sizes = job.aSizes;
    // The order is part of the format, because ReadJobText compares whole texts: moving or
    // renaming a word makes headers already written unreadable. Words are split at spaces, so no
    // value may hold one; the template is percent-encoded for that. Characters go as their code
    // number, the letter "a" as 97.
    const QList<std::pair<const char *, QByteArray>> words = {
        {"count", QByteArray::number(job.iCount)},
        {"content", QByteArray::number(int(job.iContent))},
        {"letter", QByteArray::number(job.sLetter.unicode())},
        {"bytes-seed", QByteArray::number(job.iRandomBytesSeed)},
        {"sizes", Numbers({qint64(sizes.iMode), sizes.iFirst, sizes.iStep, sizes.iSecond,
                           sizes.iUnitBytes})},
        {"naming", QByteArray::number(int(job.iNaming))},
        {"template", job.sTemplate.toUtf8().toPercentEncoding()},
        {"width", QByteArray::number(job.iOrdinalWidth)},
        {"point", QByteArray::number(job.sDecimalSymbol.unicode())},
        {"seed", job.iFileStreamSeed ? QByteArray::number(*job.iFileStreamSeed) : "none"},
        {"compressible", QByteArray::number(job.iCompressiblePercent)},
        {"dedupe", QByteArray::number(job.iDedupePercent)},
        {"tree", Numbers({job.aTree.iDepth, job.aTree.iFanout, job.aTree.iFilesPerFolder})},
        {"hash", HashKindName(hash).toUtf8()}};
    QByteArray text;
    for (const auto &[key, value] : words)
        text += (text.isEmpty() ? "" : " ") + QByteArray(key) + '=' + value;
    // A last file of its own size is told only when there is one, so that other jobs' words
    // stay as they were.
    if (job.iLastFileBytes)
        text += " last=" + QByteArray::number(*job.iLastFileBytes);
    return text;
}

// The numbers of "a,b,..." (count of them), each a plain decimal number.
std::optional<QList<qint64>> ReadNumbers(const QByteArray &text, qsizetype count)
{
    const QList<QByteArray> parts = text.split(',');
    if (parts.size() != count)
        return std::nullopt;
    QList<qint64> numbers;
    for (const QByteArray &part : parts) {
        bool ok = false;
        numbers << part.toLongLong(&ok);
        if (!ok)
            return std::nullopt;
    }
    return numbers;
}

// The job the words tell; nullopt when one is missing or unreadable. Spelled back, the words
// must come out as they were read.
std::optional<std::pair<TJobSettings, THashKind>> ReadJobText(const QByteArray &text)
{
    QMap<QByteArray, QByteArray> words;
    for (const QByteArray &word : text.split(' ')) {
        const qsizetype equals = word.indexOf('=');
        if (equals <= 0)
            return std::nullopt;
        // A repeated word replaces the one before it and an unknown one is just kept; both fail
        // the comparison at the end, as JobText writes each of its own words once.
        words.insert(word.left(equals), word.mid(equals + 1));
    }
    const auto number = [&](const char *key) {
        bool ok = false;
        // A missing word reads as empty text, which is no number, so it fails like an unreadable
        // one. Values beyond qint32 are refused, not cut.
        const qint64 value = words.value(key).toLongLong(&ok);
        return ok && value >= std::numeric_limits<qint32>::min() &&
                       value <= std::numeric_limits<qint32>::max()
                   ? std::optional<qint32>(qint32(value))
                   : std::nullopt;
    };
    const std::optional<QList<qint64>> sizes = ReadNumbers(words.value("sizes"), 5);
    const std::optional<QList<qint64>> tree = ReadNumbers(words.value("tree"), 3);
    const std::optional<THashKind> hash = HashKindFromName(QString::fromUtf8(words.value("hash")));
    bool seedsRead = true;
    const quint64 bytesSeed = words.value("bytes-seed").toULongLong(&seedsRead);
    std::optional<quint64> seed;
    if (words.value("seed") != "none") {
        bool ok = false;
        seed = words.value("seed").toULongLong(&ok);
        seedsRead = seedsRead && ok;
    }
    // Each value is dereferenced below without another look, so all must be known to be there
    // first.
    for (const char *key :
         {"count", "content", "letter", "naming", "width", "point", "compressible", "dedupe"})
        if (!number(key))
            return std::nullopt;
    if (!sizes || !tree || !hash || !seedsRead || !words.contains("template"))
        return std::nullopt;
    TJobSettings job;
    job.iCount = *number("count");
    job.iContent = TContentKind(*number("content"));
    job.sLetter = QChar(char16_t(*number("letter")));
    job.iRandomBytesSeed = bytesSeed;
    job.aSizes = {.iMode = TSizeMode(sizes->at(0)),
                  .iFirst = sizes->at(1),
                  .iStep = sizes->at(2),
                  .iSecond = sizes->at(3),
                  .iUnitBytes = qint32(sizes->at(4))};
    job.iNaming = TNamingKind(*number("naming"));
    job.sTemplate = QString::fromUtf8(QByteArray::fromPercentEncoding(words.value("template")));
    job.iOrdinalWidth = *number("width");
    job.sDecimalSymbol = QChar(char16_t(*number("point")));
    job.iFileStreamSeed = seed;
    job.iCompressiblePercent = *number("compressible");
    job.iDedupePercent = *number("dedupe");
    if (words.contains("last")) {
        bool ok = false;
        job.iLastFileBytes = words.value("last").toLongLong(&ok);
        if (!ok)
            return std::nullopt;
    }
    job.aTree = {.iDepth = qint32(tree->at(0)),
                 .iFanout = qint32(tree->at(1)),
                 .iFilesPerFolder = tree->at(2)};
    // Catches what the parsing lets through: a count of "007" comes back as 7, a letter of 65633
    // is cut to 16 bits and comes back as 97, and words in another order come back in JobText's.
    if (JobText(job, *hash) != text)
        return std::nullopt;
    return std::pair(job, *hash);
}

} // namespace

QByteArray ShardManifestHeader(const TJobSettings &settings, THashKind hash)
{
    // The shard stands only ahead of the job's words, so shards of one job with the same hash
    // spell the same words.
    const TShard &shard = settings.aShard;
    return kHeaderStart + QByteArray::number(shard.iIndex) + '/' +
           QByteArray::number(shard.iCount) + kJobWord + JobText(settings, hash);
}

std::optional<TShardHeader> ReadShardManifestHeader(const QByteArray &line)
{
    if (!line.startsWith(kHeaderStart))
        return std::nullopt;
    const QByteArray rest = line.mid(qsizetype(sizeof kHeaderStart) - 1);
    const qsizetype job = rest.indexOf(kJobWord);
    if (job < 0)
        return std::nullopt;
    const std::optional<TShard> shard = ReadShard(rest.left(job));
    const QByteArray jobText = rest.mid(job + qsizetype(sizeof kJobWord) - 1);
    const auto read = ReadJobText(jobText);
    if (!shard || !read)
        return std::nullopt;
    return TShardHeader{
        .aShard = *shard, .aJob = read->first, .iHash = read->second, .aJobText = jobText};
}

TManifestInterleave::TManifestInterleave(std::vector<TLineSource> sources)
    : aSources(std::move(sources))
{
}

// Ends the merge for good: with bDone set, later calls of Next ask no source again.
TLineRead TManifestInterleave::Fail(const QString &sWhy)
{
    sError = sWhy;
    bDone = true;
    return TLineRead::Failed;
}

TLineRead TManifestInterleave::Next(QByteArray *line)
{
    // The text of sError tells the two ends apart, so a failure needs a reason that is not empty.
    if (bDone)
        return sError.isEmpty() ? TLineRead::End : TLineRead::Failed;
    if (aSources.empty()) {
        bDone = true;
        return TLineRead::End;
    }
    QString why;
    const TLineRead read = aSources[iNext](line, &why);
    if (read == TLineRead::Failed)
        return Fail(why);
    if (read == TLineRead::Line) {
        // Shards before iNext have given iRound + 1 lines, the others iRound; the wrap to 0 keeps
        // that true. Seven lines from 3 shards are taken as 3, 2 and 2, which leaves iNext at 1
        // and iRound at 2.
        if (++iNext == aSources.size()) {
            iNext = 0;
            ++iRound;
        }
        return TLineRead::Line;
    }
    // The job's files end at shard iNext's: the shards after it have no line for this round,
    // those before it none after theirs.
    const qint64 count = qint64(aSources.size());
    // In that example shard 1 ends first, and shards 0 and 2 must now end too. A line from shard 2
    // would be its third, told as more than 2; one from shard 0 would be its fourth, told as more
    // than 3.
    for (size_t shard = 0; shard < aSources.size(); ++shard) {
        if (shard == iNext)
            continue;
        QByteArray extra;
        const TLineRead more = aSources[shard](&extra, &why);
        if (more == TLineRead::Failed)
            return Fail(why);
        if (more == TLineRead::Line)
            return Fail(QStringLiteral("shard %1/%2 has %3 file lines but shard %4/%2 has more "
                                       "than %5: they are not the shards of one job")
                            .arg(iNext)
                            .arg(count)
                            .arg(iRound)
                            .arg(shard)
                            .arg(iRound + (shard < iNext ? 1 : 0)));
    }
    bDone = true;
    return TLineRead::End;
}
