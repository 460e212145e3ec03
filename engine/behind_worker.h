#pragma once

#include <QtGlobal>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// Work on the pieces of a file that runs behind the writes, on a thread of its own (hashing
// them), so that making and writing the bytes and hashing them use two cores. The bytes are made
// where they are written, into one of two small buffers: a piece that was just made is still in
// that core's cache when the system copies it out, which costs far less than bytes made on
// another core. The thread is started by the first work.
class TBehindWorker
{
public:
    TBehindWorker();
    ~TBehindWorker();
    TBehindWorker(const TBehindWorker &) = delete;
    TBehindWorker &operator=(const TBehindWorker &) = delete;

    // A buffer of kPieceLength bytes for the next piece: the one the work behind does not use.
    // Throws std::bad_alloc when the buffers cannot be had.
    char *FreeBuffer();

    // Runs work on the other thread once the work given before is done, so that works run one at
    // a time in the order given; the buffer last handed out stays as it is until the next
    // FreeBuffer after this.
    void Behind(std::function<void()> work);

    // A buffer of kPieceLength bytes for the work behind alone, or for this thread once the work
    // is settled. Throws std::bad_alloc when it cannot be had.
    char *OwnBuffer();

    // Waits until the work given last, if any, is done; it is then no longer held.
    void Settle();

    // Small enough that a piece stays in the core's caches between being made and written.
    static constexpr qint64 kPieceLength = qint64(1) << 20;

private:
    void Run();

    std::unique_ptr<char[]> aBuffers[2];
    std::unique_ptr<char[]> aOwn;
    int iCurrent = 1; // the buffer handed out last

    std::mutex aMutex;
    std::condition_variable aChanged;
    std::thread aThread;
    // The work to run, guarded by aMutex.
    std::function<void()> aWork;
    bool bPending = false; // work is given or running
    bool bQuit = false;
};
