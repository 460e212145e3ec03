#include "engine/size_text.h"

#include <QLocale>
#include <array>

namespace {

constexpr std::array<const char *, 9> kUnitNames = {"Byte", "KB", "MB", "GB", "TB",
                                                    "PB",   "EB", "ZB", "YB"};

// The first byte count shown in unit k (index k - 1 here, k = 1..6): the smallest integer not
// below 2^(10k - 10/1024), about 0.99325 * 1024^k. A unit shift puts exact powers of 1,024 in
// their own unit and everything from slightly below them as well. Unit 7 would start beyond the
// largest signed 64-bit count, so six boundaries cover every input.
constexpr std::array<qint64, 6> kUnitStarts = {
    1018LL, 1041503LL, 1066498193LL, 1092094149432LL, 1118304409017622LL, 1145143714834044566LL,
};

int UnitIndex(qint64 size)
{
    int k = 0;
    while (k < int(kUnitStarts.size()) && size >= kUnitStarts[std::size_t(k)])
        ++k;
    return k;
}

} // namespace

QChar UserDecimalSymbol()
{
    const QString symbol = QLocale().decimalPoint();
    return symbol.size() == 1 ? symbol.at(0) : QLatin1Char('.');
}

QString FormatFileSize(qint64 size)
{
    return FormatFileSize(size, UserDecimalSymbol());
}

quint64 HundredthsOfUnit(quint64 bytes, int k)
{
    const int shift = 10 * k;
    const quint64 mask = (quint64(1) << shift) - 1;
    // The part below one unit stays below 2^60, so a hundred times it would not fit: it is
    // taken a digit at a time, by long division.
    quint64 rest = bytes & mask;
    quint64 fraction = 0;
    for (int digit = 0; digit < 2; ++digit) {
        rest *= 10;
        fraction = fraction * 10 + (rest >> shift);
        rest &= mask;
    }
    // What is left is the part below one hundredth; an exact half rounds away from zero.
    if (shift > 0 && rest >= (quint64(1) << (shift - 1)))
        ++fraction;
    return (bytes >> shift) * 100 + fraction;
}

QString HundredthsText(quint64 hundredths, QChar decimalSymbol)
{
    QString text = QString::number(hundredths / 100);
    text += decimalSymbol;
    text += QLatin1Char(char('0' + hundredths / 10 % 10));
    text += QLatin1Char(char('0' + hundredths % 10));
    return text;
}

QString FormatFileSize(qint64 size, QChar decimalSymbol)
{
    if (size <= 0)
        return QStringLiteral("0") + QLatin1String(kUnitNames[0]);
    const int k = UnitIndex(size);
    return HundredthsText(HundredthsOfUnit(quint64(size), k), decimalSymbol) +
           QLatin1String(kUnitNames[std::size_t(k)]);
}
