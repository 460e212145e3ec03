/*
 * Merges the manifests of a job's shards back into file order, and writes and reads the header
 * line that says which shard a manifest belongs to. Next takes one line from each source in turn,
 * with iNext and iRound marking the place. The first source to end triggers a check that the
 * others have ended too.
 */
#include "engine/manifest_interleave.h"

#include <QList>
#include <limits>

namespace {

constexpr char kHeaderStart[] = "# plenwick-cli shard ";

// Plain decimal digits, at most the largest qint32.
std::optional<qint32> ReadNumber(const QByteArray &text)
{
    // Ten digits hold the largest qint32, 2147483647, and keep the qint64 sum far from overflow;
    // the range check after the loop refuses the rest, such as 9999999999.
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

} // namespace

QByteArray ShardManifestHeader(const TShard &shard)
{
    return kHeaderStart + QByteArray::number(shard.iIndex) + '/' + QByteArray::number(shard.iCount);
}

std::optional<TShard> ReadShardManifestHeader(const QByteArray &line)
{
    if (!line.startsWith(kHeaderStart))
        return std::nullopt;
    // sizeof counts the array's closing zero, hence the minus one.
    const QList<QByteArray> parts = line.mid(qsizetype(sizeof kHeaderStart) - 1).split('/');
    if (parts.size() != 2)
        return std::nullopt;
    const std::optional<qint32> index = ReadNumber(parts.at(0));
    const std::optional<qint32> count = ReadNumber(parts.at(1));
    // Since neither number can be negative, this also refuses a count of 0: "1/3" passes, "3/3"
    // and "0/0" do not.
    if (!index || !count || *index >= *count)
        return std::nullopt;
    return TShard{.iIndex = *index, .iCount = *count};
}

TManifestInterleave::TManifestInterleave(std::vector<TLineSource> sources)
    : aSources(std::move(sources))
{
}

TLineRead TManifestInterleave::Fail(const QString &sWhy)
{
    sError = sWhy;
    bDone = true;
    return TLineRead::Failed;
}

TLineRead TManifestInterleave::Next(QByteArray *line)
{
    if (bDone)
        return sError.isEmpty() ? TLineRead::End : TLineRead::Failed;
    // With no sources there is nothing to index below, so the merge ends at once.
    if (aSources.empty()) {
        bDone = true;
        return TLineRead::End;
    }
    QString why;
    const TLineRead read = aSources[iNext](line, &why);
    if (read == TLineRead::Failed)
        return Fail(why);
    if (read == TLineRead::Line) {
        if (++iNext == aSources.size()) {
            iNext = 0;
            ++iRound;
        }
        return TLineRead::Line;
    }
    // The job's files end at shard iNext's: the shards after it have no line for this round,
    // those before it none after theirs.
    const qint64 count = qint64(aSources.size());
    // With 10 files in 3 shards, shard 1 ends at iNext 1 and iRound 3, after shard 0 gave 4 lines
    // and shard 2 gave 3. One more read of each must then give End. A further line from shard 0
    // would mean more than iRound + 1 = 4.
    for (size_t shard = 0; shard < aSources.size(); ++shard) {
        if (shard == iNext)
            continue;
        // Read into a local, so a surplus line never reaches the caller's *line.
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
