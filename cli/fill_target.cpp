#include "cli/fill_target.h"

#include "engine/job_settings.h"
#include "engine/size_text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <limits>
#include <system_error>

#ifdef Q_OS_UNIX
#include <sys/statvfs.h>
#else
#include <QStorageInfo>
#endif

namespace {

constexpr qint64 kMaxCount = std::numeric_limits<qint32>::max();
constexpr qint64 kMillion = 1000000;

// Bytes kept for each file's folder entry (ext4 takes 20 for a short name, in blocks that are
// seldom full).
constexpr quint64 kEntryBytes = 64;

// value * millionths / 1,000,000, rounded down, without overflow for any 64-bit value.
quint64 MillionthsOf(quint64 value, qint64 millionths)
{
    const auto parts = quint64(millionths);
    return value / kMillion * parts + value % kMillion * parts / kMillion;
}

quint64 RoundUp(quint64 bytes, quint64 block)
{
    return (bytes + block - 1) / block * block;
}

// The bytes the fill may charge against the file system, before the files' bookkeeping is kept
// aside: up to the target, never past what is available.
quint64 FillBudget(const TFillTarget &target, const TSpaceFigures &figures)
{
    const quint64 block = quint64(std::max<qint64>(figures.iBlockBytes, 1));
    const quint64 available = figures.iAvailable;
    if (target.iKind == TFillTarget::TKind::LeaveFree) {
        const quint64 leave = (quint64(target.iLeaveBytes) + block - 1) / block;
        return available > leave ? (available - leave) * block : 0;
    }
    const quint64 used = figures.iBlocks - std::min(figures.iFree, figures.iBlocks);
    const quint64 wanted = MillionthsOf(used + available, target.iMillionths);
    if (wanted <= used)
        return 0;
    return std::min(wanted - used, available) * block;
}

QString Percent(qint64 millionths)
{
    return QString::number(double(millionths) / 10000.0, 'f', 1) + QStringLiteral(" %");
}

QString TargetText(const TFillTarget &target)
{
    return QStringLiteral("%1 %2").arg(target.iKind == TFillTarget::TKind::UsedShare
                                           ? QStringLiteral("--fill")
                                           : QStringLiteral("--leave-free"),
                                       target.sGiven);
}

} // namespace

std::optional<TSizeShare> ShareByFileSize(qint64 total, qint64 fileBytes)
{
    if (total <= 0)
        return TSizeShare{0, std::max<qint64>(fileBytes, 0), 0};
    if (fileBytes <= 0)
        return std::nullopt;
    const qint64 count = (total - 1) / fileBytes + 1;
    if (count > kMaxCount)
        return std::nullopt;
    return TSizeShare{qint32(count), fileBytes, total - (count - 1) * fileBytes};
}

std::optional<TSizeShare> ShareByCount(qint64 total, qint32 count)
{
    if (count <= 0)
        return total <= 0 ? std::optional<TSizeShare>(TSizeShare{}) : std::nullopt;
    const qint64 each = total / count;
    return TSizeShare{count, each, total - (qint64(count) - 1) * each};
}

void ApplySizeShare(TJobSettings &settings, const TSizeShare &share)
{
    settings.iCount = share.iCount;
    settings.aSizes = {.iMode = TSizeMode::Same, .iFirst = share.iFileBytes, .iUnitBytes = 1};
    settings.iLastFileBytes.reset();
    if (share.iCount > 0 && share.iLastBytes != share.iFileBytes)
        settings.iLastFileBytes = share.iLastBytes;
}

std::optional<qint64> ParseFillPercent(const QString &text)
{
    QString number = text;
    if (number.endsWith(QLatin1Char('%')))
        number.chop(1);
    const qsizetype point = number.indexOf(QLatin1Char('.'));
    const QString whole = point < 0 ? number : number.left(point);
    const QString fraction = point < 0 ? QString() : number.mid(point + 1);
    const auto digitsOnly = [](const QString &part) {
        return std::all_of(part.cbegin(), part.cend(),
                           [](QChar c) { return c >= u'0' && c <= u'9'; });
    };
    if (whole.isEmpty() || whole.size() > 3 || fraction.size() > 4 || !digitsOnly(whole) ||
        !digitsOnly(fraction) || (point >= 0 && fraction.isEmpty()))
        return std::nullopt;
    const qint64 millionths =
        whole.toLongLong() * 10000 + (fraction + QString(4 - fraction.size(), u'0')).toLongLong();
    if (millionths <= 0 || millionths > kMillion)
        return std::nullopt;
    return millionths;
}

std::optional<TSpaceFigures> SpaceOfFolder(const QString &sFolder, QString *sWhy)
{
    // A folder not made yet fills the file system of its nearest existing parent.
    QString folder = QDir::cleanPath(sFolder);
    while (!QFileInfo(folder).isDir() && !QDir(folder).isRoot() && !folder.isEmpty())
        folder = QFileInfo(folder).absolutePath();
#ifdef Q_OS_UNIX
    struct statvfs info
    {
    };
    int result = 0;
    do {
        result = ::statvfs(QFile::encodeName(folder).constData(), &info);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        *sWhy = QString::fromStdString(std::generic_category().message(errno));
        return std::nullopt;
    }
    const qint64 block = qint64(info.f_frsize != 0 ? info.f_frsize : info.f_bsize);
    return TSpaceFigures{block, quint64(info.f_blocks), quint64(info.f_bfree),
                         quint64(info.f_bavail)};
#else
    const QStorageInfo storage(folder);
    if (!storage.isValid() || storage.blockSize() <= 0) {
        *sWhy = QStringLiteral("the system cannot tell its size");
        return std::nullopt;
    }
    const auto block = qint64(storage.blockSize());
    return TSpaceFigures{block, quint64(storage.bytesTotal() / block),
                         quint64(storage.bytesFree() / block),
                         quint64(storage.bytesAvailable() / block)};
#endif
}

qint64 UsedMillionths(const TSpaceFigures &figures)
{
    const quint64 used = figures.iBlocks - std::min(figures.iFree, figures.iBlocks);
    const quint64 whole = used + figures.iAvailable;
    if (whole == 0)
        return 0;
    return qint64(static_cast<long double>(used) * kMillion / static_cast<long double>(whole));
}

std::optional<TFillPlan> PlanFill(const TFillTarget &target, const TSpaceFigures &figures,
                                  qint64 fileBytes)
{
    TFillPlan plan;
    plan.aStart = figures;
    plan.aShare.iFileBytes = fileBytes;
    const quint64 block = quint64(std::max<qint64>(figures.iBlockBytes, 1));
    const quint64 budget = FillBudget(target, figures);
    const quint64 charge = RoundUp(quint64(std::max<qint64>(fileBytes, 1)), block);
    // The folder entries of as many files as the budget holds, and one block besides, are kept.
    const quint64 files = budget / charge + 1;
    const quint64 kept = (files * kEntryBytes / block + 2) * block;
    if (budget <= kept)
        return plan;
    const quint64 usable = budget - kept;
    const quint64 whole = usable / charge;
    // The last file takes the whole blocks left over, less than a file.
    const quint64 rest = (usable - whole * charge) / block * block;
    const quint64 last = std::min<quint64>(rest, quint64(fileBytes));
    const quint64 count = whole + (last > 0 ? 1 : 0);
    if (count > quint64(kMaxCount))
        return std::nullopt;
    plan.iBytes = qint64(whole * quint64(fileBytes) + last);
    plan.aShare = {qint32(count), fileBytes, last > 0 ? qint64(last) : fileBytes};
    return plan;
}

QString FillPlanText(const TFillTarget &target, const QString &sFolder, const TFillPlan &plan)
{
    const TSpaceFigures &start = plan.aStart;
    const qint64 block = std::max<qint64>(start.iBlockBytes, 1);
    const qint64 available = start.iAvailable > quint64(std::numeric_limits<qint64>::max() / block)
                                 ? std::numeric_limits<qint64>::max()
                                 : qint64(start.iAvailable) * block;
    const QString state =
        QStringLiteral("the file system of %1 is %2 used, %3 bytes (%4) available")
            .arg(sFolder, Percent(UsedMillionths(start)), QString::number(available),
                 FormatFileSize(available));
    if (plan.iBytes <= 0)
        return QStringLiteral("%1: %2 is met already; nothing to make")
            .arg(state, TargetText(target));
    const TSizeShare &share = plan.aShare;
    QString files = share.iCount == 1
                        ? QStringLiteral("1 file of %1").arg(FormatFileSize(share.iLastBytes))
                        : QStringLiteral("%1 files of %2")
                              .arg(QString::number(share.iCount), FormatFileSize(share.iFileBytes));
    if (share.iCount > 1 && share.iLastBytes != share.iFileBytes)
        files += QStringLiteral(", the last of %1").arg(FormatFileSize(share.iLastBytes));
    return QStringLiteral("%1; %2 makes %3, %4 bytes in all (the same files as --size %5 "
                          "--total %4)")
        .arg(state, TargetText(target), files, QString::number(plan.iBytes),
             QString::number(share.iFileBytes));
}
