#pragma once

// Checks the lines plenwick-cli --json wrote against the schema in docs/plenwick-cli.schema.json,
// with the Debian-packaged python3-jsonschema.

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

struct TSchemaCheck
{
    bool bRan = false;     // the checker ran to its end
    QStringList aFailures; // a line each: the line's number, what breaks the schema, the line
    QStringList aTypes;    // the "type" of every line, in order
    QString sError;        // why the checker did not run, or what it printed on stderr
};

// Checks each line of aLines (JSON lines, each ended by '\n').
TSchemaCheck CheckJsonLines(const QByteArray &aLines);

// The schema file's path in the source tree.
QString JsonSchemaPath();

// The path below the target folder of a file line of a run, a dry run or verify: its "folder"
// (when it has one) and its "name", as the manifest names the file.
QString PathBelowTarget(const QJsonObject &line);
