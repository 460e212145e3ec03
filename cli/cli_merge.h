#pragma once

#include "cli/option_table.h"

#include <QString>
#include <QStringList>

// What `plenwick-cli merge-manifests` was asked to do.
struct TMergeOptions
{
    QStringList aManifests; // the shards' manifests, in any order
    QString sOutput;        // empty: stdout

    friend bool operator==(const TMergeOptions &, const TMergeOptions &) = default;
};

using TMergeParseKind = TCommandParseKind;
using TMergeParseResult = TCommandParseResult<TMergeOptions>;

// The word after the program that starts the merge of shard manifests.
inline constexpr char kMergeCommand[] = "merge-manifests";

// Reads the arguments after the word merge-manifests (arguments[0] is that word). Touches
// nothing.
TMergeParseResult ParseMergeArguments(const QStringList &arguments);

// The merge-manifests --help text, made from its option table.
QString MergeHelpText();

// The whole command (arguments[0] is the word merge-manifests): checks that the manifests are
// the shards of one job and writes the manifest of the whole job; returns the exit status.
int RunMergeManifests(const QStringList &arguments);
