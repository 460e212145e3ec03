#pragma once

// The lines --json writes, one JSON object each: every one says its "type", the summaries the
// "schema" version, and statuses come from one closed set of words. docs/json.md tells them and
// docs/plenwick-cli.schema.json holds the schema every line is checked against.

#include "engine/file_status.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

// The version of the lines' schema: raised when a key goes, changes its meaning or its type.
inline constexpr int kJsonSchemaVersion = 1;

// The kinds of line.
enum class TJsonLine
{
    File,          // a file of a run
    Summary,       // the close of a run
    DryRunFile,    // a file a dry run would make
    DryRunSummary, // the close of a dry run
    Verify,        // a file verify read, or a name it refused
    VerifySummary, // the close of verify
};

// The "type" word of a kind: "file", "summary", "dry_run_file", ...
QString JsonLineType(TJsonLine iKind);

// A new line of the kind: its "type", and the "schema" version when it is a summary.
QJsonObject NewJsonLine(TJsonLine iKind);

// The line as written: compact, without its line break.
QByteArray CompactJson(const QJsonObject &line);

// The status word of a file of a run: what became of it ("done", "cancelled", ...), or "kept"
// for a file kept as it was. A file the free space did not let begin is "cancelled", as its row
// tells it.
QString FileStatusWord(TFileStatus iStatus, bool bKept);

// Where a file is: "path", the path it was opened at (the target folder made absolute, then the
// path below it), "name", its own name, and "folder", the folders below the target that hold it
// ending in '/' (only when there are any). sBelow is the path below the target folder.
void InsertPlace(QJsonObject &line, const QString &sAbsolutePath, const QString &sBelow);
