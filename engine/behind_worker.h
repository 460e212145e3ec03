#pragma once

#include "engine/aligned_bytes.h"

#include <QtGlobal>
#include <array>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// Work beside the writes of a file, on a thread of its own (hashing the file's bytes, made
// again there or handed over through a TPieceRing), so that making and writing the bytes and
// hashing them use two cores. The writer makes each piece into a small buffer of its own and writes
// it at once: a piece that was just made is still in that core's cache when the system copies it
// out, which costs far less than bytes made on another core. The work has a buffer of its own. The
// thread is started by the first work.
class TBehindWorker
{
public:
    TBehindWorker();
    // Waits until the work handed over, begun or not, is done: work waiting for something (a
    // TPieceRing's pieces) must be let go before.
    ~TBehindWorker();
    TBehindWorker(const TBehindWorker &) = delete;
    TBehindWorker &operator=(const TBehindWorker &) = delete;

    // The writer's buffer of kPieceLength bytes, which no work touches. Throws std::bad_alloc
    // when it cannot be had.
    char *FreeBuffer();

    // The work's buffer of kPieceLength bytes: for the work alone, or for this thread once the
    // work is settled. Throws std::bad_alloc when it cannot be had.
    char *OwnBuffer();

    // Runs work on the other thread once the work given before is done, so that works run one at
    // a time in the order given.
    void Behind(std::function<void()> work);

    // Waits until the work given last, if any, is done; it is then no longer held.
    void Settle();

    // Small enough that a piece stays in the core's caches between being made and written.
    static constexpr qint64 kPieceLength = qint64(1) << 20;

private:
    void Run();

    TAlignedBytes aFree;
    TAlignedBytes aOwn;

    std::mutex aMutex;
    std::condition_variable aChanged;
    std::thread aThread;
    // The work to run, guarded by aMutex.
    std::function<void()> aWork;
    bool bPending = false; // work is given or running
    bool bQuit = false;
};

// Pieces handed from a writer to the work behind it, in order, through a few buffers: the writer
// makes and writes a piece in one while the work reads those handed before. For work that costs
// more than making the pieces again would (SHA-256), so that they are made once.
class TPieceRing
{
public:
    TPieceRing();
    ~TPieceRing();
    TPieceRing(const TPieceRing &) = delete;
    TPieceRing &operator=(const TPieceRing &) = delete;

    // Empties the ring for the next run of pieces; the work of the last one must be settled.
    void Start();

    // The writer's next buffer of kPieceLength bytes, once the work is done with it. Throws
    // std::bad_alloc when it cannot be had.
    char *Next();

    // Hands the work the buffer Next returned, holding length bytes.
    void Hand(qint64 length);

    // No more pieces: the work ends once it has taken those handed. Called again, does nothing.
    void End();

    // For the work: calls use(data, length) for every piece handed, in order, until End.
    void Take(const std::function<void(const char *, qint64)> &use);

    // Four half-MiB pieces: with pieces of 1 MiB in three buffers, the writer's copies into the
    // file took two to four times as long here.
    static constexpr qint64 kPieceLength = qint64(512) << 10;
    static constexpr int kBuffers = 4;

private:
    std::array<TAlignedBytes, kBuffers> aBuffers;
    std::array<qint64, kBuffers> aLengths{};
    std::mutex aMutex;
    std::condition_variable aChanged;
    // Pieces handed and taken since Start, guarded by aMutex.
    quint64 iHanded = 0;
    quint64 iTaken = 0;
    bool bEnd = false;
    bool bWriterWaits = false;
    bool bWorkWaits = false;
};
