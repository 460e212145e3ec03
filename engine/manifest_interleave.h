#pragma once

#include "engine/job_settings.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <optional>
#include <vector>

// The first line of the manifest a shard of a job writes: "# plenwick-cli shard K/N". Tools
// that check manifests take a "#" line as a comment (or as one line they cannot read).
QByteArray ShardManifestHeader(const TShard &shard);

// The shard a manifest's header line names; nullopt for a line that is not one.
std::optional<TShard> ReadShardManifestHeader(const QByteArray &line);

// What reading a line gave.
enum class TLineRead
{
    Line,
    End,
    Failed
};

// A source of lines: the next line, without its line break, into *line; End after the last;
// Failed with *sWhy told when it cannot be read.
using TLineSource = std::function<TLineRead(QByteArray *line, QString *sWhy)>;

// The manifest one run of a job writes, made from the manifests of its N shards: line j of
// shard K is the line of file K + N j, so the lines are taken in turn, one from each shard.
// Holds one line at a time. The shards must fit together: a shard ends only where the ones
// after it end too, and the ones before it have one line more at most.
class TManifestInterleave
{
public:
    // The sources of shards 0 to N - 1, in that order.
    explicit TManifestInterleave(std::vector<TLineSource> sources);

    // The whole job's next line into *line; End after the last; Failed when a source failed or
    // the shards do not fit together, with Error() telling why.
    TLineRead Next(QByteArray *line);

    QString Error() const { return sError; }

private:
    TLineRead Fail(const QString &sWhy);

    std::vector<TLineSource> aSources;
    size_t iNext = 0;   // the shard whose line comes next
    qint64 iRound = 0;  // lines taken from each shard before iNext
    bool bDone = false; // End or Failed was given
    QString sError;
};
