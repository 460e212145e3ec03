#pragma once

// How the command line writes a byte count in its own output (rows, summary, progress, dry run,
// messages): in binary units named as they are, "0 B", "1023 B", "1.00 KiB", "976.56 KiB",
// "8.00 EiB". The names --naming size puts into file names keep their own text (size_text.h).

#include <QChar>
#include <QString>
#include <QtGlobal>

// bytes with the user's decimal symbol; a count below zero is told as "0 B".
QString CliSizeText(qint64 bytes);

// The same with an explicit one-character decimal symbol.
QString CliSizeText(qint64 bytes, QChar decimalSymbol);

// A rate of bytes a second: CliSizeText(bytesPerSecond) + "/s".
QString CliRateText(qint64 bytesPerSecond);
