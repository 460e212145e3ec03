#pragma once

// The other processes of a job spread over several, as the job's steps see them.

struct TJobFlags;

class TJobPeers
{
public:
    virtual ~TJobPeers() = default;

    // A stop from another process ends this one after its current piece (flags cleared); this
    // process's own early end (flags cleared here) is told to the others.
    virtual void Poll(TJobFlags &flags) = 0;
};
