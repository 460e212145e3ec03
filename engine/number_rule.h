#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

// Reads a number text as a signed 32-bit integer: leading blanks (code 32 only), an optional
// sign, then decimal digits or a hexadecimal number introduced by "$", "x", "X", "0x" or "0X"
// (all 32 bits, two's-complement). Anything else, including trailing blanks, is not a number.
std::optional<qint32> ParseNumber(const QString &text);

// ParseNumber, with fallback for a text that is not a number.
qint32 ReadNumber(const QString &text, qint32 fallback = 0);

// Bytes per unit for a unit list index: 0 Bytes 1, 1 KiloBytes 1,024, 2 MegaBytes 1,048,576,
// 3 GigaBytes 1,073,741,824. Any other index gives 1.
qint32 UnitMultiplier(int unitIndex);
