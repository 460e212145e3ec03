/*
 * Turns the text of --shard into a request, and finds the shard of an "auto" request in the
 * variables that launchers set. ParseShardText looks at the text alone; ShardFromEnvironment puts
 * each row of kLaunchers to LauncherShard, which has ReadLauncherCount settle the count. Numbers
 * from the command line and from the environment go through the same ParseCount. A launcher with
 * nothing set is passed over, while one that is half set or malformed refuses the whole lookup.
 * The lookup works on a map handed in, which ProcessEnvironmentMap can make from the real
 * environment.
 */
#include "cli/shard_env.h"

#include <QProcessEnvironment>
#include <QStringList>
#include <limits>

namespace {

constexpr qint64 kMaxCount = std::numeric_limits<qint32>::max();

// Plain decimal digits, at most kMaxCount.
std::optional<qint32> ParseCount(QStringView text)
{
    // The length limit keeps the sum below from overflowing: ten digits reach at most 9999999999,
    // which a qint64 holds. Leading zeros count too, so "00000000001" is refused although its
    // value is 1.
    if (text.isEmpty() || text.size() > 10)
        return std::nullopt;
    qint64 value = 0;
    for (const QChar ch : text) {
        if (ch < u'0' || ch > u'9')
            return std::nullopt;
        value = value * 10 + (ch.unicode() - u'0');
    }
    // Ten digits can still be too many for a qint32: 2147483647 passes, 2147483648 stops here, so
    // the cast below loses nothing.
    if (value > kMaxCount)
        return std::nullopt;
    return qint32(value);
}

// A launcher's variables: its rank and, where it tells it, the count of processes.
struct TLauncher
{
    const char *sName;
    const char *sRank;
    const char *sSize; // nullptr: the count is given with --shard auto/N
};

// The order of the rows decides which launcher's refusal is told first, which one is named first
// in a disagreement, and how the rank variables are listed when none is set.
constexpr TLauncher kLaunchers[] = {
    {"Open MPI", "OMPI_COMM_WORLD_RANK", "OMPI_COMM_WORLD_SIZE"},
    {"PMI", "PMI_RANK", "PMI_SIZE"},
    {"Slurm", "SLURM_PROCID", "SLURM_NTASKS"},
    {"Kubernetes", "JOB_COMPLETION_INDEX", nullptr},
};

QString Quoted(const QString &value)
{
    return QLatin1Char('\'') + value + QLatin1Char('\'');
}

TShardFound Refused(const QString &sWhy)
{
    return {.aShard = std::nullopt, .sWhy = sWhy};
}

} // namespace

std::optional<TShardRequest> ParseShardText(QStringView sText)
{
    // Only the first slash splits the text. In "1/2/3" the count would be "2/3", which ParseCount
    // refuses for its slash.
    const qsizetype slash = sText.indexOf(u'/');
    const QStringView first = slash < 0 ? sText : sText.left(slash);
    std::optional<qint32> count;
    if (slash >= 0) {
        count = ParseCount(sText.mid(slash + 1));
        if (!count || *count < 1)
            return std::nullopt;
    }
    // Plain "auto" leaves the count empty, whereas "auto/" and "auto/0" were already refused
    // above.
    if (first == QLatin1String("auto"))
        return TShardRequest{.bAuto = true, .iIndex = 0, .iCount = count};
    const std::optional<qint32> index = ParseCount(first);
    // An index needs a count, so "3" alone is refused. "3/4" is the last shard of four and "4/4"
    // is out of range.
    if (!index || !count || *index >= *count)
        return std::nullopt;
    return TShardRequest{.bAuto = false, .iIndex = *index, .iCount = count};
}

namespace {

// A launcher's count of processes, from its size variable or --shard auto/N, into shard, with what
// told it in *sBy; the refusal when it cannot be had.
std::optional<QString> ReadLauncherCount(const TLauncher &launcher,
                                         const std::optional<QString> &sizeText,
                                         std::optional<qint32> iCount, TShard &shard, QString *sBy)
{
    // Without a size variable the count can only come from the command line: rank 3 with auto/8
    // becomes shard 3/8.
    if (launcher.sSize == nullptr) {
        if (!iCount)
            return QStringLiteral("%1 gives no count of processes; give it as --shard auto/N")
                .arg(QLatin1String(launcher.sRank));
        shard.iCount = *iCount;
        *sBy = QStringLiteral("%1 (%2 and --shard auto/%3)")
                   .arg(QLatin1String(launcher.sName), QLatin1String(launcher.sRank))
                   .arg(*iCount);
        return std::nullopt;
    }
    if (!sizeText)
        return QStringLiteral("%1 is set but %2 is not")
            .arg(QLatin1String(launcher.sRank), QLatin1String(launcher.sSize));
    const std::optional<qint32> size = ParseCount(*sizeText);
    if (!size || *size < 1)
        return QStringLiteral("%1 is %2, not a whole number from 1 to %3")
            .arg(QLatin1String(launcher.sSize), Quoted(*sizeText))
            .arg(kMaxCount);
    // Here the launcher's own size is what counts, and the N of auto/N is only a check on it:
    // auto/8 with a size of 4 is refused rather than either being preferred.
    if (iCount && *iCount != *size)
        return QStringLiteral("--shard auto/%1 does not match %2, which is %3")
            .arg(*iCount)
            .arg(QLatin1String(launcher.sSize))
            .arg(*size);
    shard.iCount = *size;
    *sBy = QStringLiteral("%1 (%2 and %3)")
               .arg(QLatin1String(launcher.sName), QLatin1String(launcher.sRank),
                    QLatin1String(launcher.sSize));
    return std::nullopt;
}

// What one launcher's variables tell: its shard and what told it, a refusal (sWhy), or nothing
// when none of them is set.
struct TLauncherShard
{
    std::optional<TShard> aShard;
    QString sBy;
    QString sWhy;
};

TLauncherShard LauncherShard(const TLauncher &launcher, const QMap<QString, QString> &environment,
                             std::optional<qint32> iCount)
{
    // Tells an unset variable from one set to nothing. The empty one is still found, so it ends in
    // a refusal by ParseCount instead of the launcher being passed over.
    const auto value = [&environment](const char *sName) -> std::optional<QString> {
        const auto at = environment.constFind(QLatin1String(sName));
        if (at == environment.constEnd())
            return std::nullopt;
        return *at;
    };
    const std::optional<QString> rankText = value(launcher.sRank);
    const std::optional<QString> sizeText =
        launcher.sSize != nullptr ? value(launcher.sSize) : std::nullopt;
    if (!rankText && !sizeText)
        return {};
    // Only the size is set here, so sSize cannot be null in the message.
    if (!rankText)
        return {.aShard = {},
                .sBy = {},
                .sWhy = QStringLiteral("%1 is set but %2 is not")
                            .arg(QLatin1String(launcher.sSize), QLatin1String(launcher.sRank))};
    // The message names one less than kMaxCount because a rank must lie below its count.
    // ParseCount itself lets 2147483647 through; the comparison with the count further down turns
    // it away.
    const std::optional<qint32> rank = ParseCount(*rankText);
    if (!rank)
        return {.aShard = {},
                .sBy = {},
                .sWhy = QStringLiteral("%1 is %2, not a whole number from 0 to %3")
                            .arg(QLatin1String(launcher.sRank), Quoted(*rankText))
                            .arg(kMaxCount - 1)};
    TShard shard{.iIndex = *rank, .iCount = 0};
    QString by;
    // The sense is reversed here: a value is the reason for failing, and nullopt means that shard
    // and by have been filled in. The count of 0 set above never gets past this step.
    if (const std::optional<QString> why =
            ReadLauncherCount(launcher, sizeText, iCount, shard, &by))
        return {.aShard = {}, .sBy = {}, .sWhy = *why};
    if (shard.iIndex >= shard.iCount)
        return {.aShard = {},
                .sBy = {},
                .sWhy = QStringLiteral("%1 gives rank %2, which is not below the count %3")
                            .arg(by)
                            .arg(shard.iIndex)
                            .arg(shard.iCount)};
    return {.aShard = shard, .sBy = by, .sWhy = {}};
}

} // namespace

TShardFound ShardFromEnvironment(const QMap<QString, QString> &environment,
                                 std::optional<qint32> iCount)
{
    std::optional<TShard> found;
    QString foundBy;
    QStringList ranks;
    for (const TLauncher &launcher : kLaunchers) {
        ranks << QLatin1String(launcher.sRank);
        const TLauncherShard told = LauncherShard(launcher, environment, iCount);
        // A refusal ends the search even when an earlier row has already given a shard, so sWhy
        // has to be looked at before aShard.
        if (!told.sWhy.isEmpty())
            return Refused(told.sWhy);
        if (!told.aShard)
            continue;
        // Several launchers may be set at once, as long as they tell the same shard: 1/4 twice is
        // accepted, 1/4 and 0/4 are not. The first one found stays in foundBy for the message.
        if (found && *found != *told.aShard)
            return Refused(QStringLiteral("%1 gives shard %2 but %3 gives %4; give --shard K/N")
                               .arg(foundBy, ShardText(*found), told.sBy, ShardText(*told.aShard)));
        if (!found) {
            found = told.aShard;
            foundBy = told.sBy;
        }
    }
    // Reached only after the loop has gone through the whole table, so ranks names every
    // launcher's rank variable.
    if (!found)
        return Refused(QStringLiteral("no launcher's rank in the environment (%1); give "
                                      "--shard K/N")
                           .arg(ranks.join(QStringLiteral(", "))));
    return {.aShard = found, .sWhy = QString()};
}

QString ShardText(const TShard &shard)
{
    return QStringLiteral("%1/%2").arg(shard.iIndex).arg(shard.iCount);
}

QMap<QString, QString> ProcessEnvironmentMap()
{
    // Names and values are both read from this one copy.
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    QMap<QString, QString> environment;
    for (const QString &name : system.keys())
        environment.insert(name, system.value(name));
    return environment;
}
