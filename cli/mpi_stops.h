#pragma once

// The stop words of a job spread over the processes of an MPI launch: a process that ends early
// tells every other one, each of which ends after the piece it is writing once the word is there.

#ifdef PLENWICK_WITH_MPI

#include <QtGlobal>
#include <mpi.h>

class TMpiStops
{
public:
    // Before the job, on every process of the launch: the connection between this process and
    // every other is made now (one word each way), so that a stop later travels at once instead of
    // waiting for one to be made; then a receive is kept posted for the stops to come.
    void Begin(int iRank, int iSize);

    // Whether a stop from another process is here (it is taken in, as all that came with it).
    bool Arrived();
    bool Stopped() const { return bStopped; }

    // Tells every other process to stop; the words are on their way when this returns.
    void Send();
    bool Sent() const { return bSent; }

    // After the job, once every process is past its last piece and iSentByAll processes sent a
    // stop: every stop still on its way is taken in and the posted receive ended, so that nothing
    // of them is left between the processes.
    void End(qint64 iSentByAll);

private:
    void Post();

    int iRank = 0;
    int iSize = 1;
    MPI_Request aPosted = MPI_REQUEST_NULL;
    int iPostedWord = 0; // the posted receive's buffer
    qint64 iReceived = 0;
    bool bStopped = false;
    bool bSent = false;
};

#endif
