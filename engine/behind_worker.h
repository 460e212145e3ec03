#pragma once

#include <QtGlobal>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// Work beside the writes of a file, on a thread of its own (hashing the file's bytes, made
// again there), so that making and writing the bytes and hashing them use two cores. The writer
// makes each piece into a small buffer of its own and writes it at once: a piece that was just
// made is still in that core's cache when the system copies it out, which costs far less than
// bytes made on another core. The work has a buffer of its own. The thread is started by the
// first work.
class TBehindWorker
{
public:
    TBehindWorker();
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

    std::unique_ptr<char[]> aFree;
    std::unique_ptr<char[]> aOwn;

    std::mutex aMutex;
    std::condition_variable aChanged;
    std::thread aThread;
    // The work to run, guarded by aMutex.
    std::function<void()> aWork;
    bool bPending = false; // work is given or running
    bool bQuit = false;
};
