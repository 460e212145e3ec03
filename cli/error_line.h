#pragma once

// The one shape of the program's error lines: "plenwick-cli: MESSAGE", or with a command word,
// "plenwick-cli verify: MESSAGE".

#include <QByteArray>
#include <QString>
#include <cstdio>

// The line (without its newline) that tells sMessage, after sPrefix ("plenwick-cli" or
// "plenwick-cli verify"; the program's name when empty).
QByteArray ErrorLine(const QString &sMessage, const QString &sPrefix = QString());

// Writes text to stderr up to its first NUL, as fputs does, and flushes it.
void PutError(const QByteArray &text);

// Tells sMessage as ErrorLine shapes it, on a line of its own on stderr.
void TellError(const QString &sMessage, const QString &sPrefix = QString());

// Tells "PREFIX: write error: REASON" for the errno value iError (EIO when 0).
void TellWriteError(int iError, const QString &sPrefix = QString());
