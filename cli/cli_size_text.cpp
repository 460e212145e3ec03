#include "cli/cli_size_text.h"

#include "engine/size_text.h"

#include <array>

namespace {

// Unit k counts 1024^k bytes; a signed 64-bit count reaches 8 EiB at most.
constexpr std::array<const char *, 7> kUnits = {"B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};

// A whole unit in hundredths of it.
constexpr quint64 kWholeUnit = quint64(1024) * 100;

// The largest unit the count holds at least one of.
int UnitOf(quint64 bytes)
{
    int k = 0;
    while (k + 1 < int(kUnits.size()) && (bytes >> (10 * (k + 1))) > 0)
        ++k;
    return k;
}

} // namespace

QString CliSizeText(qint64 bytes)
{
    return CliSizeText(bytes, UserDecimalSymbol());
}

QString CliSizeText(qint64 bytes, QChar decimalSymbol)
{
    const quint64 count = bytes > 0 ? quint64(bytes) : 0;
    int k = UnitOf(count);
    if (k == 0)
        return QString::number(count) + QStringLiteral(" B");
    quint64 hundredths = HundredthsOfUnit(count, k);
    // Rounded up to a whole next unit (1 MiB less a byte is 1.00 MiB, not 1024.00 KiB).
    if (hundredths >= kWholeUnit && k + 1 < int(kUnits.size())) {
        ++k;
        hundredths = HundredthsOfUnit(count, k);
    }
    return HundredthsText(hundredths, decimalSymbol) + QLatin1Char(' ') +
           QLatin1String(kUnits[std::size_t(k)]);
}

QString CliRateText(qint64 bytesPerSecond)
{
    return CliSizeText(bytesPerSecond) + QStringLiteral("/s");
}
