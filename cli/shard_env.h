#pragma once

#include "engine/job_settings.h"

#include <QMap>
#include <QString>
#include <QStringView>
#include <optional>

// What --shard asks for: the part K of N given outright, or the part the launcher of this
// process tells in its environment ("auto"), with the count given where the launcher has none
// ("auto/N").
struct TShardRequest
{
    bool bAuto = false;
    qint32 iIndex = 0;            // K; unused with bAuto
    std::optional<qint32> iCount; // N; empty only for plain "auto"

    friend bool operator==(const TShardRequest &, const TShardRequest &) = default;
};

// Reads "K/N" (0 <= K < N), "auto" or "auto/N" (N from 1 to 2147483647, plain digits); nullopt
// for anything else.
std::optional<TShardRequest> ParseShardText(QStringView sText);

// The shard a launcher gave this process, or why none can be told.
struct TShardFound
{
    std::optional<TShard> aShard;
    QString sWhy; // set when aShard is not

    friend bool operator==(const TShardFound &, const TShardFound &) = default;
};

// The shard the environment's launcher variables give: Open MPI (OMPI_COMM_WORLD_RANK and
// _SIZE), MPICH and other PMI launchers (PMI_RANK, PMI_SIZE), Slurm (SLURM_PROCID,
// SLURM_NTASKS) and a Kubernetes indexed Job (JOB_COMPLETION_INDEX, whose count iCount must
// give). Every launcher found must be whole and agree with the others and with iCount; none
// found, or any that is not, gives the reason instead.
TShardFound ShardFromEnvironment(const QMap<QString, QString> &environment,
                                 std::optional<qint32> iCount);

// The shard as "K/N".
QString ShardText(const TShard &shard);

// Whether the job is one shard of several.
inline bool IsShard(const TJobSettings &settings)
{
    return settings.aShard.iCount > 1;
}

// This process's environment.
QMap<QString, QString> ProcessEnvironmentMap();
