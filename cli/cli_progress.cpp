#include "cli/cli_progress.h"

#include "cli/cli_options.h"
#include "cli/cli_size_text.h"
#include "cli/cli_summary.h"
#include "cli/shard_env.h"
#include "engine/job_settings.h"
#include "engine/saturating.h"

#include <algorithm>
#include <cmath>
#include <limits>

#ifdef Q_OS_UNIX
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace {

// A plain progress line goes out this often.
constexpr qint64 kPlainMilliseconds = 2000;

// The rate is that of the bytes written over this last stretch of time.
constexpr qint64 kRateWindowMilliseconds = 5000;

constexpr qint64 kMaxBytes = std::numeric_limits<qint64>::max();

// "1:05" or "2:03:04"; "--:--" when it cannot be told.
QString DurationText(qint64 seconds)
{
    if (seconds < 0)
        return QStringLiteral("--:--");
    const qint64 hours = seconds / 3600;
    const qint64 minutes = seconds / 60 % 60;
    const QString rest = QStringLiteral("%1:%2")
                             .arg(hours > 0 ? QString::number(minutes).rightJustified(2, u'0')
                                            : QString::number(minutes))
                             .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    return hours > 0 ? QString::number(hours) + QLatin1Char(':') + rest : rest;
}

// The sum of max(0, first + i * step) for i in [from, to), at most the largest size.
qint64 GrowingSum(long double first, long double step, qint64 from, qint64 to)
{
    long double low = from;
    long double high = to;
    const long double f = first;
    const long double d = step;
    if (step > 0 && first <= 0)
        low = std::max(low, std::floor(-f / d) + 1);
    if (step < 0)
        high = first <= 0 ? low : std::min(high, std::floor((f - 1) / -d) + 1);
    if (step == 0 && first <= 0)
        return 0;
    if (high <= low)
        return 0;
    const long double sum = (high - low) * f + d * (low + high - 1) * (high - low) / 2;
    if (sum <= 0)
        return 0;
    return sum >= static_cast<long double>(kMaxBytes) ? kMaxBytes : qint64(sum);
}

// Control characters in a name would move the cursor; they show as "?".
QString Printable(const QString &sText)
{
    QString text = sText;
    for (QChar &ch : text) {
        const char16_t c = ch.unicode();
        if (c < 0x20 || (c >= 0x7F && c < 0xA0))
            ch = u'?';
    }
    return text;
}

int CodePointColumns(char32_t c)
{
    const QChar::Category category = QChar::category(c);
    if (category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing ||
        category == QChar::Other_Format || c == 0x200B)
        return 0;
    const bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) ||
                      (c >= 0x3041 && c <= 0x33FF) || (c >= 0x3400 && c <= 0x4DBF) ||
                      (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
                      (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
                      (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
                      (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
                      (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x3FFFD);
    return wide ? 2 : 1;
}

} // namespace

int DisplayColumns(const QString &sText)
{
    int columns = 0;
    for (const char32_t c : sText.toUcs4())
        columns += CodePointColumns(c);
    return columns;
}

QString CutToColumns(const QString &sText, int iColumns)
{
    int columns = 0;
    qsizetype end = 0;
    while (end < sText.size()) {
        const bool pair = sText.at(end).isHighSurrogate() && end + 1 < sText.size() &&
                          sText.at(end + 1).isLowSurrogate();
        const char32_t c = pair ? QChar::surrogateToUcs4(sText.at(end), sText.at(end + 1))
                                : sText.at(end).unicode();
        const int width = CodePointColumns(c);
        if (columns + width > iColumns)
            break;
        columns += width;
        end += pair ? 2 : 1;
    }
    return sText.left(end);
}

int TerminalWidth(FILE *stream)
{
#ifdef Q_OS_UNIX
    struct winsize size = {};
    if (ioctl(fileno(stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
#else
    Q_UNUSED(stream);
#endif
    bool ok = false;
    const int columns = qEnvironmentVariableIntValue("COLUMNS", &ok);
    return ok && columns > 0 ? columns : 80;
}

TProgressLine::TProgressLine(const TJobSettings &settings, const TRunCounts &counts,
                             const QElapsedTimer &clock)
    : aSettings(settings), aCounts(counts), aClock(clock)
{
}

void TProgressLine::Begin()
{
    iLastPlain = 0;
    aSamples.clear();
    aSamples.emplace_back(0, 0);
}

namespace {

// What the job's last file, when it has a size of its own and is one of this process's files,
// adds to the same size of the others, in bytes.
qint64 LastFileDifference(const TJobSettings &settings)
{
    if (!settings.iLastFileBytes || settings.iCount <= 0)
        return 0;
    const TShard &shard = IsShard(settings) ? settings.aShard : TShard();
    if ((settings.iCount - 1) % std::max(shard.iCount, 1) != shard.iIndex)
        return 0;
    const qint64 same =
        SaturatingProduct(settings.aSizes.iFirst, std::max<qint64>(settings.aSizes.iUnitBytes, 1));
    return *settings.iLastFileBytes - same;
}

} // namespace

qint64 TProgressLine::TotalBytes(bool *bEstimate) const
{
    const TSizePlan &sizes = aSettings.aSizes;
    const qint64 unit = std::max<qint64>(sizes.iUnitBytes, 1);
    // The files ended, the current one, and those still to come as planned.
    qint64 total =
        SaturatingSum(aCounts.iSizesBefore, aCounts.bFileOpen ? aCounts.iCurrentSize : 0);
    const qint64 from = qint64(aCounts.iFilesEnded) + (aCounts.bFileOpen ? 1 : 0);
    const qint64 to = aCounts.iFilesTotal;
    *bEstimate = false;
    if (from >= to)
        return total;
    long double planned = 0;
    switch (sizes.iMode) {
    case TSizeMode::Same:
        planned = static_cast<long double>(std::max<qint64>(sizes.iFirst, 0)) * (to - from);
        planned += LastFileDifference(aSettings) / static_cast<long double>(unit);
        break;
    case TSizeMode::Growing: {
        // The shard's j-th file is the job's file K + N j.
        const TShard &shard = IsShard(aSettings) ? aSettings.aShard : TShard();
        planned = GrowingSum(sizes.iFirst + static_cast<long double>(shard.iIndex) * sizes.iStep,
                             static_cast<long double>(shard.iCount) * sizes.iStep, from, to);
        break;
    }
    case TSizeMode::Random:
        // Unknown until drawn: the middle of the bounds for each.
        planned = (static_cast<long double>(sizes.iFirst) + sizes.iSecond) / 2 * (to - from);
        *bEstimate = sizes.iFirst != sizes.iSecond;
        break;
    }
    planned *= unit;
    if (planned >= static_cast<long double>(kMaxBytes))
        return kMaxBytes;
    return SaturatingSum(total, planned > 0 ? qint64(planned) : 0);
}

qint64 TProgressLine::RecentRate()
{
    const qint64 now = aClock.elapsed();
    if (aSamples.empty() || aSamples.back().first != now)
        aSamples.emplace_back(now, aCounts.iBytesWritten);
    else
        aSamples.back().second = aCounts.iBytesWritten;
    // The oldest sample kept is the last one at or before the window's start.
    while (aSamples.size() > 2 && aSamples[1].first <= now - kRateWindowMilliseconds)
        aSamples.pop_front();
    // A stretch shorter than a redraw tells nothing yet: the first file's start says "--".
    const auto &[then, bytes] = aSamples.front();
    if (now - then < kRedrawMilliseconds)
        return -1;
    return qint64(double(aCounts.iBytesWritten - bytes) * 1000.0 / double(now - then));
}

QString TProgressLine::ProgressFacts(bool bPlain)
{
    bool estimate = false;
    const qint64 total = TotalBytes(&estimate);
    const qint64 rate = RecentRate();
    const QString percent =
        total > 0
            ? QString::number(qint64(std::min<long double>(
                  100, static_cast<long double>(aCounts.iBytesWritten) * 100 / total)))
            : QString::number(
                  aCounts.iFilesTotal > 0 ? aCounts.iFilesEnded * 100 / aCounts.iFilesTotal : 100);
    const qint64 left = std::max<qint64>(total - aCounts.iBytesWritten, 0);
    const qint64 eta = rate > 0 ? left / rate : (left == 0 ? 0 : -1);
    const QString totalText = (estimate ? QStringLiteral("~") : QString()) + CliSizeText(total);
    const QString separator = bPlain ? QStringLiteral(", ") : QStringLiteral("  ");
    const QString rateText = !bRateTold  ? QString()
                             : rate >= 0 ? CliRateText(rate) + separator
                                         : QStringLiteral("--/s") + separator;
    return QStringLiteral("%1 of %2 files").arg(aCounts.iFilesDone).arg(aCounts.iFilesTotal) +
           separator +
           QStringLiteral("%1 of %2").arg(CliSizeText(aCounts.iBytesWritten), totalText) +
           (bPlain ? QStringLiteral(" (%1%)").arg(percent)
                   : separator + percent + QLatin1Char('%')) +
           separator + rateText + QStringLiteral("ETA ") + DurationText(eta);
}

std::optional<QByteArray> TProgressLine::PlainLine(bool force)
{
    if (!bPlainWanted)
        return std::nullopt;
    const qint64 now = aClock.elapsed();
    if (!force && now - iLastPlain < kPlainMilliseconds)
        return std::nullopt;
    iLastPlain = now;
    QString line = QLatin1String(kCliProgramName) + QStringLiteral(": ") + ProgressFacts(true);
    if (aCounts.bFileOpen)
        line += QStringLiteral(", ") + Printable(aCounts.sCurrentName);
    return line.toLocal8Bit();
}

void TProgressLine::Draw(bool force)
{
    if (aLive == nullptr)
        return;
    // The terminal's width as it is now, one column short, so that the line never wraps; a
    // terminal that changed its width gets the line again at once.
    const int width = qMax(TerminalWidth(aLive) - 1, 1);
    const qint64 now = aClock.elapsed();
    if (!force && width == iLastWidth && iLastDraw >= 0 && now - iLastDraw < kRedrawMilliseconds)
        return;
    iLastDraw = now;
    iLastWidth = width;

    // The name gives way before the numbers do.
    QString text = ProgressFacts(false);
    if (DisplayColumns(text) >= width) {
        text = CutToColumns(text, width);
    } else if (aCounts.bFileOpen) {
        const int room = width - DisplayColumns(text) - 2;
        if (room > 0)
            text += QStringLiteral("  ") + CutToColumns(Printable(aCounts.sCurrentName), room);
    }
    const int columns = DisplayColumns(text);
    QByteArray bytes = (QLatin1Char('\r') + text).toLocal8Bit();
    if (bWipeToEnd)
        bytes += "\x1b[K";
    else if (columns < std::min(iLiveLength, width))
        bytes += QByteArray(std::min(iLiveLength, width) - columns, ' ');
    iLiveLength = columns;
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), aLive);
    std::fflush(aLive);
}

void TProgressLine::Clear()
{
    if (aLive == nullptr || iLiveLength == 0)
        return;
    const int width = qMax(TerminalWidth(aLive) - 1, 1);
    const QByteArray bytes = bWipeToEnd
                                 ? QByteArray("\r\x1b[K")
                                 : '\r' + QByteArray(std::min(iLiveLength, width), ' ') + '\r';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), aLive);
    std::fflush(aLive);
    iLiveLength = 0;
    // The next change draws the line again at once.
    iLastDraw = -1;
}
