#pragma once

// Byte counts that hold at the ends of qint64 instead of wrapping: sizes, sums of sizes, room.

#include <QtGlobal>
#include <limits>

// a + b, held at the largest (or, for a sum below it, the smallest) qint64.
inline qint64 SaturatingSum(qint64 a, qint64 b)
{
    qint64 result = 0;
    if (!qAddOverflow(a, b, &result))
        return result;
    return a < 0 ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
}

// a * b, held at the largest or smallest qint64.
inline qint64 SaturatingProduct(qint64 a, qint64 b)
{
    qint64 result = 0;
    if (!qMulOverflow(a, b, &result))
        return result;
    return (a < 0) == (b < 0) ? std::numeric_limits<qint64>::max()
                              : std::numeric_limits<qint64>::min();
}
