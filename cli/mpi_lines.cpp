#include "cli/mpi_lines.h"

#ifdef PLENWICK_WITH_MPI

#include "cli/mpi_records.h"
#include "cli/mpi_tags.h"

#include <utility>

namespace {

constexpr qsizetype kBatchBytes = qsizetype{16} * 1024;
constexpr qint64 kBatchMilliseconds = 100;
// Batches on their way from one process at once: one that is further ahead than this waits for
// the first process, which takes them in between its pieces.
constexpr size_t kSendsOnTheirWay = 8;

} // namespace

void TMpiLines::Begin(int rank, int size)
{
    iRank = rank;
    iSize = size;
}

void TMpiLines::Pass(const QByteArray &line)
{
    if (aBatch.isEmpty())
        aBatchAge.start();
    aBatch += RecordBytes(0, line);
    if (aBatch.size() >= kBatchBytes)
        Send(std::exchange(aBatch, {}));
}

void TMpiLines::Poll(const TWriter &write)
{
    if (iRank == 0) {
        while (TakeBatch(false, write)) {
        }
        return;
    }
    if (!aBatch.isEmpty() && aBatchAge.elapsed() >= kBatchMilliseconds)
        Send(std::exchange(aBatch, {}));
    LetFinishedSendsGo();
}

void TMpiLines::End(const TWriter &write)
{
    if (iRank == 0) {
        while (iEnded < iSize - 1)
            TakeBatch(true, write);
        return;
    }
    if (!aBatch.isEmpty())
        Send(std::exchange(aBatch, {}));
    Send(QByteArray());
    while (!aSends.empty()) {
        MPI_Wait(&aSends.front().aRequest, MPI_STATUS_IGNORE);
        aSends.pop_front();
    }
}

void TMpiLines::Send(QByteArray batch)
{
    while (aSends.size() >= kSendsOnTheirWay) {
        MPI_Wait(&aSends.front().aRequest, MPI_STATUS_IGNORE);
        aSends.pop_front();
    }
    // A deque keeps its elements in place: the bytes stay where the send reads them.
    TSend &send = aSends.emplace_back(TSend{std::move(batch), MPI_REQUEST_NULL});
    MPI_Isend(send.aBytes.constData(), int(send.aBytes.size()), MPI_BYTE, 0, kLinesTag,
              MPI_COMM_WORLD, &send.aRequest);
}

void TMpiLines::LetFinishedSendsGo()
{
    while (!aSends.empty()) {
        int done = 0;
        MPI_Test(&aSends.front().aRequest, &done, MPI_STATUS_IGNORE);
        if (done == 0)
            return;
        aSends.pop_front();
    }
}

bool TMpiLines::TakeBatch(bool wait, const TWriter &write)
{
    MPI_Status status;
    int arrived = 1;
    if (wait)
        MPI_Probe(MPI_ANY_SOURCE, kLinesTag, MPI_COMM_WORLD, &status);
    else
        MPI_Iprobe(MPI_ANY_SOURCE, kLinesTag, MPI_COMM_WORLD, &arrived, &status);
    if (arrived == 0)
        return false;
    int length = 0;
    MPI_Get_count(&status, MPI_BYTE, &length);
    QByteArray batch(length, Qt::Uninitialized);
    MPI_Recv(batch.data(), length, MPI_BYTE, status.MPI_SOURCE, kLinesTag, MPI_COMM_WORLD,
             MPI_STATUS_IGNORE);
    if (batch.isEmpty()) {
        ++iEnded;
        return true;
    }
    // Records that end inside the batch cannot be read: the lines before them are written. The
    // batch's lines are written at once (one write, not one a line, where standard output is
    // line-buffered, as mpirun's terminal for it is).
    std::deque<TLineRecord> records;
    (void)ParseRecords(batch, records);
    QByteArray lines;
    for (const TLineRecord &record : records) {
        if (!lines.isEmpty())
            lines += '\n';
        lines += record.aLine;
    }
    if (!records.empty())
        write(lines);
    return true;
}

#endif
