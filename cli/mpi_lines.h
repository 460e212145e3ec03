#pragma once

// The lines the processes of a spread job write to standard output (a line per file with -v or
// --json): every other process hands its lines to the first, which writes them with its own, so
// that the launch's output holds every line whole. (A launcher that merges the outputs of the
// processes as it reads them, as mpirun does a few KiB at a time, cuts lines of one process with
// those of another.)

#ifdef PLENWICK_WITH_MPI

#include <QByteArray>
#include <QElapsedTimer>
#include <deque>
#include <functional>
#include <mpi.h>

class TMpiLines
{
public:
    // Writes lines (one or more, each but the last ending in a line break, as one would be given
    // without its own) to this process's standard output.
    using TWriter = std::function<void(const QByteArray &lines)>;

    void Begin(int iRank, int iSize);

    // Any other process than the first: the line goes to the first, in a batch sent once it is
    // full or old enough.
    void Pass(const QByteArray &line);

    // Between pieces: the first process writes the lines that came; any other sends a batch that
    // waited long enough.
    void Poll(const TWriter &write);

    // After the job, on every process: every other process sends what it has left and that it is
    // done; the first writes their lines until each one is.
    void End(const TWriter &write);

private:
    void Send(QByteArray batch);
    void LetFinishedSendsGo();
    // The first process: takes in one batch that came (waiting for one when bWait) and writes it;
    // false when none had come.
    bool TakeBatch(bool bWait, const TWriter &write);

    struct TSend
    {
        QByteArray aBytes; // alive until its send is done
        MPI_Request aRequest = MPI_REQUEST_NULL;
    };

    int iRank = 0;
    int iSize = 1;
    QByteArray aBatch;
    QElapsedTimer aBatchAge;
    std::deque<TSend> aSends;
    int iEnded = 0; // the other processes that told the first they are done
};

#endif
