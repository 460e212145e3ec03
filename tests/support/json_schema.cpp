/*
 * Hands JSON lines to an external Python checker through a temporary file and sorts its printed
 * answer into failures and types. A caller must look at bRan first, because the two lists are
 * filled only when the checker ran to its end.
 */
#include "json_schema.h"

#include "process_runner.h"

#include <QFile>
#include <QTemporaryDir>

QString JsonSchemaPath()
{
    return QStringLiteral(PLENWICK_JSON_SCHEMA_PATH);
}

TSchemaCheck CheckJsonLines(const QByteArray &aLines)
{
    TSchemaCheck check;
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("lines.json")));
    if (!dir.isValid() || !file.open(QIODevice::WriteOnly) || file.write(aLines) != aLines.size()) {
        check.sError = QStringLiteral("cannot write the lines to check");
        return check;
    }
    // Closing flushes the lines to disk before the other process reads them.
    file.close();
    // The system's python, where python3-jsonschema is installed, whatever python is first on
    // the PATH.
    const TProcessRun run = RunProcess({.sProgram = QStringLiteral("/usr/bin/python3"),
                                        .aArguments = {QStringLiteral(PLENWICK_JSON_CHECKER_PATH),
                                                       JsonSchemaPath(), file.fileName()}});
    check.sError = QString::fromUtf8(run.aErr);
    const QStringList out = QString::fromUtf8(run.aOut).split(QLatin1Char('\n'));
    const qsizetype types = out.indexOf(QStringLiteral("types:"));
    // Status 0 and 1 both count as a finished check; another status, or output without the
    // "types:" line that parts failures from types, does not.
    check.bRan = run.bFinished && (run.iExitStatus == 0 || run.iExitStatus == 1) && types >= 0;
    if (!check.bRan)
        return check;
    check.aFailures = out.mid(0, types);
    check.aTypes = out.mid(types + 1);
    check.aTypes.removeAll(QString());
    // Keeps a failing status from looking like success to a caller that reads only aFailures.
    if (run.iExitStatus == 1 && check.aFailures.isEmpty())
        check.aFailures << QStringLiteral("the checker failed without telling a line");
    return check;
}

QString PathBelowTarget(const QJsonObject &line)
{
    return line.value(QStringLiteral("folder")).toString() +
           line.value(QStringLiteral("name")).toString();
}
