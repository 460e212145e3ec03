#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

// What one run of the program left behind.
struct TCliRun
{
    bool bFinished = false; // ended on its own, neither crashed nor timed out
    int iExitStatus = -1;
    QByteArray aOut;
    QByteArray aErr;
};

// Runs plenwick-cli with arguments in workDir, under the C locale, and waits for it.
TCliRun RunCliProgram(const QStringList &arguments, const QString &workDir,
                      int timeoutMilliseconds = 300000);

// Runs sScript with /bin/sh in workDir, under the C locale, with the program's path as "$0": for
// what an argument list cannot show (raw bytes, a deleted current folder).
TCliRun RunCliFromShell(const QString &sScript, const QString &workDir,
                        int timeoutMilliseconds = 300000);

// The program's stdout read as JSON lines; a line that is not a JSON object fails the test.
QList<QJsonObject> JsonLines(const QByteArray &out);

// The lines of a text, without the empty one after the last newline.
QStringList TextLines(const QByteArray &text);

// The files directly in a folder, sorted by name.
QStringList FileNames(const QString &folder);

// Every entry below a folder, with its relative path, sorted.
QStringList EntriesBelow(const QString &folder);

// A whole file's bytes.
QByteArray FileBytes(const QString &path);

// Whether every byte of data is value.
bool AllBytesAre(const QByteArray &data, char value);

// Whether data is consecutive runs of run bytes (the last one may be shorter), each one letter
// of a-z or A-Z repeated.
bool IsLetterRuns(const QByteArray &data, qint64 run);

// The program's path.
QString CliProgramPath();
