#pragma once

#include "engine/file_hash.h"
#include "engine/job_settings.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <optional>
#include <vector>

// What the first line of a shard's manifest tells: the shard, and the job it is a shard of
// (everything that shapes the job's files and their lines, its folder and shard left out) with
// the hash of its lines.
struct TShardHeader
{
    TShard aShard;
    TJobSettings aJob; // sFolder empty, aShard 0 of 1
    THashKind iHash = THashKind::Sha256;
    QByteArray aJobText; // the job as the line spells it, after "job "
    QByteArray aVersion; // the program's version a whole job's line names; empty for a shard's

    friend bool operator==(const TShardHeader &, const TShardHeader &) = default;
};

// The first line of the manifest a shard of a job writes: "# plenwick-cli shard K/N job "
// followed by the job as words "key=value" (count, content, letter, bytes-seed, sizes, naming,
// template, width, point, seed, compressible, dedupe, tree, hash; the template
// percent-encoded). Tools that check manifests take a "#" line as a comment.
QByteArray ShardManifestHeader(const TJobSettings &settings, THashKind hash);

// The first line of the manifest of a whole job: "# plenwick-cli VERSION job " followed by the
// job's words as ShardManifestHeader spells them (its shard left out), so that the manifest
// alone tells what every file it names holds.
QByteArray JobManifestHeader(const TJobSettings &settings, THashKind hash,
                             const QByteArray &version);

// The job's words as the header lines spell them, after "job ".
QByteArray ManifestJobWords(const TJobSettings &settings, THashKind hash);

// What a manifest's first line tells when it is a header of either kind: a shard's, or a whole
// job's (then shard 0 of 1, with its version); nullopt for any other line.
std::optional<TShardHeader> ReadManifestHeader(const QByteArray &line);

// What a shard manifest's header line tells; nullopt for a line that is not one, or whose job is
// not spelled as ShardManifestHeader spells it.
std::optional<TShardHeader> ReadShardManifestHeader(const QByteArray &line);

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
