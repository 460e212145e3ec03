#pragma once

#include <QChar>
#include <QString>
#include <QtGlobal>

// A byte count as the short text shown everywhere a size is written: "0Byte", "1.50KB",
// "20.00MB". Exact integer arithmetic; the decimal symbol comes from the user's locale.
QString FormatFileSize(qint64 size);

// The same with an explicit one-character decimal symbol.
QString FormatFileSize(qint64 size, QChar decimalSymbol);

// The user's decimal symbol from the current default locale; "." when it is not exactly one
// character.
QChar UserDecimalSymbol();

// bytes in hundredths of unit k (1,024^k bytes, k from 0 to 6), rounded half away from zero.
quint64 HundredthsOfUnit(quint64 bytes, int k);

// A count of hundredths as its whole part, the decimal symbol and two digits: "1.50".
QString HundredthsText(quint64 hundredths, QChar decimalSymbol);
