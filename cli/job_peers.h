#pragma once

// The other processes of a job spread over several, as the job's steps see them.

class QByteArray;
struct TJobFlags;

class TJobPeers
{
public:
    virtual ~TJobPeers() = default;

    // A stop from another process ends this one after its current piece (flags cleared); this
    // process's own early end (flags cleared here) is told to the others.
    virtual void Poll(TJobFlags &flags) = 0;

    // A line for standard output: true when the first process writes it for this one, false when
    // this process writes it itself.
    virtual bool PassLine(const QByteArray &line) = 0;
};
