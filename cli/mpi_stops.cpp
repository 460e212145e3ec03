#include "cli/mpi_stops.h"

#ifdef PLENWICK_WITH_MPI

#include "cli/mpi_tags.h"

#include <algorithm>
#include <sys/resource.h>
#include <vector>

namespace {

// A connection to every other process takes a descriptor or two each: where the soft limit on
// open files (often 1,024) leaves too few for a launch this large, it is raised as far as the
// hard limit allows.
void AllowConnections(int size)
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return;
    const rlim_t wanted = rlim_t(size) * 2 + 256;
    if (limit.rlim_cur >= wanted)
        return;
    limit.rlim_cur = std::min(wanted, limit.rlim_max);
    setrlimit(RLIMIT_NOFILE, &limit);
}

} // namespace

void TMpiStops::Begin(int rank, int size)
{
    iRank = rank;
    iSize = size;
    AllowConnections(iSize);
    // Open MPI makes a connection between two processes (over TCP, say) on their first message;
    // a stop would then wait for the receiving process to take the connection in, a file or two
    // later. Every pair exchanges one word here, all at once, so every connection is there.
    const size_t peers = size_t(iSize);
    std::vector<int> heard(peers, 0);
    const std::vector<int> told(peers, 0);
    std::vector<MPI_Request> requests;
    requests.reserve(2 * peers);
    for (int peer = 0; peer < iSize; ++peer) {
        if (peer == iRank)
            continue;
        requests.push_back(MPI_REQUEST_NULL);
        MPI_Irecv(&heard[size_t(peer)], 1, MPI_INT, peer, kHelloTag, MPI_COMM_WORLD,
                  &requests.back());
        requests.push_back(MPI_REQUEST_NULL);
        MPI_Isend(&told[size_t(peer)], 1, MPI_INT, peer, kHelloTag, MPI_COMM_WORLD,
                  &requests.back());
    }
    MPI_Waitall(int(requests.size()), requests.data(), MPI_STATUSES_IGNORE);
    Post();
}

void TMpiStops::Post()
{
    // The request outlives this call: Arrived() tests it, End() waits for or cancels it.
    // NOLINTNEXTLINE(clang-analyzer-optin.mpi.MPI-Checker)
    MPI_Irecv(&iPostedWord, 1, MPI_INT, MPI_ANY_SOURCE, kStopTag, MPI_COMM_WORLD, &aPosted);
}

bool TMpiStops::Arrived()
{
    // MPI_Test moves the transport on (reads what came in) before it answers.
    while (aPosted != MPI_REQUEST_NULL) {
        int arrived = 0;
        MPI_Test(&aPosted, &arrived, MPI_STATUS_IGNORE);
        if (arrived == 0)
            break;
        ++iReceived;
        bStopped = true;
        Post();
    }
    return bStopped;
}

void TMpiStops::Send()
{
    if (bSent)
        return;
    bSent = true;
    // A word is sent eagerly by every MPI transport: its send ends once it is written out, without
    // waiting for the other process to take it, so waiting here holds no process up; it makes sure
    // the words have left before this process goes on to tell why it ends.
    static const int word = 1;
    std::vector<MPI_Request> sends;
    sends.reserve(size_t(iSize));
    for (int peer = 0; peer < iSize; ++peer) {
        if (peer == iRank)
            continue;
        sends.push_back(MPI_REQUEST_NULL);
        MPI_Isend(&word, 1, MPI_INT, peer, kStopTag, MPI_COMM_WORLD, &sends.back());
    }
    MPI_Waitall(int(sends.size()), sends.data(), MPI_STATUSES_IGNORE);
}

void TMpiStops::End(qint64 sentByAll)
{
    const qint64 toCome = sentByAll - (bSent ? 1 : 0);
    while (iReceived < toCome) {
        if (aPosted == MPI_REQUEST_NULL)
            Post();
        // NOLINTNEXTLINE(clang-analyzer-optin.mpi.MPI-Checker): posted by Post()
        MPI_Wait(&aPosted, MPI_STATUS_IGNORE);
        ++iReceived;
    }
    // No stop is left to come: the receive still posted is taken back.
    if (aPosted != MPI_REQUEST_NULL) {
        MPI_Cancel(&aPosted);
        // NOLINTNEXTLINE(clang-analyzer-optin.mpi.MPI-Checker): posted by Post()
        MPI_Wait(&aPosted, MPI_STATUS_IGNORE);
    }
}

#endif
