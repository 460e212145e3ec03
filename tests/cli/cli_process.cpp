/*
 * Runs the command-line program as a child process and turns what it leaves behind, output and
 * files, into values a test can compare. Both run functions go through RunProcess, which hands
 * back a default TCliRun when the child does not start or overruns its time, so bFinished has to
 * be checked before the status or output means anything. JsonLines and FileBytes report trouble as
 * non-fatal test failures and still return a value.
 */
#include "cli_process.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

QString CliProgramPath()
{
    return QStringLiteral(PLENWICK_CLI_PATH);
}

namespace {

TCliRun RunProcess(const QString &program, const QStringList &arguments, const QString &workDir,
                   int timeoutMilliseconds)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(workDir);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // LC_ALL outranks LANG and the other LC_ variables, so the locale of the machine running the
    // tests does not leak into the child.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    process.setProcessEnvironment(environment);
    process.start();

    TCliRun run;
    if (!process.waitForStarted(30000))
        return run;
    if (!process.waitForFinished(timeoutMilliseconds)) {
        // The second wait lets the killed child be reaped before process is destroyed. Output
        // gathered so far is dropped.
        process.kill();
        process.waitForFinished(30000);
        return run;
    }
    // A child ended by a signal it did not handle counts as CrashExit, so bFinished stays false
    // although the process is gone.
    run.bFinished = process.exitStatus() == QProcess::NormalExit;
    run.iExitStatus = process.exitCode();
    run.aOut = process.readAllStandardOutput();
    run.aErr = process.readAllStandardError();
    return run;
}

} // namespace

TCliRun RunCliProgram(const QStringList &arguments, const QString &workDir, int timeoutMilliseconds)
{
    return RunProcess(CliProgramPath(), arguments, workDir, timeoutMilliseconds);
}

TCliRun RunCliFromShell(const QString &sScript, const QString &workDir, int timeoutMilliseconds)
{
    // With "sh -c", the first argument after the script becomes $0.
    return RunProcess(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), sScript, CliProgramPath()},
                      workDir, timeoutMilliseconds);
}

QList<QJsonObject> JsonLines(const QByteArray &out)
{
    QList<QJsonObject> objects;
    for (const QByteArray &line : out.split('\n')) {
        if (line.isEmpty())
            continue;
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(line, &error);
        // These checks do not stop the loop: a bad line still appends an empty object, so
        // positions keep matching the non-empty lines.
        EXPECT_EQ(error.error, QJsonParseError::NoError) << line.constData();
        EXPECT_TRUE(document.isObject()) << line.constData();
        objects.append(document.object());
    }
    return objects;
}

QStringList TextLines(const QByteArray &text)
{
    QStringList lines = QString::fromUtf8(text).split(QLatin1Char('\n'));
    // "a\n\nb\n" splits into "a", "", "b", ""; the last one goes and the blank line in the middle
    // stays.
    if (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    return lines;
}

QStringList FileNames(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

QStringList EntriesBelow(const QString &folder)
{
    QStringList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        entries << QDir(folder).relativeFilePath(it.next());
    // QDirIterator promises no order, so sorting makes the list comparable.
    entries.sort();
    return entries;
}

QByteArray FileBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read " << path.toStdString();
        return {};
    }
    return file.readAll();
}

bool AllBytesAre(const QByteArray &data, char value)
{
    for (const char c : data) {
        if (c != value)
            return false;
    }
    return true;
}

bool IsLetterRuns(const QByteArray &data, qint64 run)
{
    // A run of 0 would keep start from advancing.
    if (run <= 0)
        return false;
    for (qint64 start = 0; start < data.size(); start += run) {
        const char letter = data.at(start);
        if (!((letter >= 'a' && letter <= 'z') || (letter >= 'A' && letter <= 'Z')))
            return false;
        // With run 4 and 6 bytes, the second run starts at 4 and ends at min(8, 6) = 6.
        const qint64 end = qMin<qint64>(start + run, data.size());
        for (qint64 i = start; i < end; ++i) {
            if (data.at(i) != letter)
                return false;
        }
    }
    return true;
}
