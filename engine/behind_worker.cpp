/*
 * Runs work on a second thread, one piece of work at a time, and passes buffers to such work
 * through a ring. TBehindWorker has a single slot: bPending stays true from Behind until Run has
 * finished the work, and Behind and Settle wait on it. TPieceRing counts pieces handed and taken;
 * their difference tells the writer when a buffer is free and the work when one is ready.
 */
#include "engine/behind_worker.h"

TBehindWorker::TBehindWorker() = default;

TBehindWorker::~TBehindWorker()
{
    {
        std::lock_guard<std::mutex> lock(aMutex);
        // Set under the lock, so that Run cannot miss it between testing its condition and going
        // to sleep.
        bQuit = true;
    }
    aChanged.notify_all();
    if (aThread.joinable())
        aThread.join();
}

namespace {

// The buffer of length bytes, made the first time it is asked for; aligned, so that direct I/O
// writes it as it is.
char *Piece(TAlignedBytes &buffer, qint64 length = TBehindWorker::kPieceLength)
{
    if (!buffer)
        buffer = AlignedBytes(length);
    return buffer.get();
}

} // namespace

char *TBehindWorker::FreeBuffer()
{
    return Piece(aFree);
}

char *TBehindWorker::OwnBuffer()
{
    return Piece(aOwn);
}

void TBehindWorker::Behind(std::function<void()> work)
{
    {
        std::unique_lock<std::mutex> lock(aMutex);
        aChanged.wait(lock, [this] { return !bPending; });
        aWork = std::move(work);
        bPending = true;
        // The new thread blocks on aMutex until this scope ends, then finds bPending already set.
        if (!aThread.joinable())
            aThread = std::thread([this] { Run(); });
    }
    aChanged.notify_all();
}

void TBehindWorker::Settle()
{
    std::unique_lock<std::mutex> lock(aMutex);
    aChanged.wait(lock, [this] { return !bPending; });
    // Destroys whatever the work captured; Run's own copy is gone by the time it clears bPending
    // and the lock is released.
    aWork = nullptr;
}

void TBehindWorker::Run()
{
    std::unique_lock<std::mutex> lock(aMutex);
    for (;;) {
        aChanged.wait(lock, [this] { return bPending || bQuit; });
        // Work handed over is done though the worker goes: it may hold a hash of a file.
        if (!bPending)
            return;
        const std::function<void()> work = aWork;
        lock.unlock();
        work();
        lock.lock();
        bPending = false;
        aChanged.notify_all();
    }
}

TPieceRing::TPieceRing() = default;
TPieceRing::~TPieceRing() = default;

void TPieceRing::Start()
{
    const std::lock_guard<std::mutex> lock(aMutex);
    iHanded = 0;
    iTaken = 0;
    bEnd = false;
}

char *TPieceRing::Next()
{
    std::unique_lock<std::mutex> lock(aMutex);
    bWriterWaits = true;
    // With 5 handed and 1 taken all four buffers are in use, so the writer waits; once 2 are taken
    // it gets buffer 5 % 4 = 1.
    aChanged.wait(lock, [this] { return iHanded - iTaken < quint64(kBuffers); });
    bWriterWaits = false;
    const size_t at = size_t(iHanded % quint64(kBuffers));
    lock.unlock();
    // The buffer is the writer's alone until it is handed.
    return Piece(aBuffers[at], kPieceLength);
}

void TPieceRing::Hand(qint64 length)
{
    bool wake = false;
    {
        const std::lock_guard<std::mutex> lock(aMutex);
        aLengths[size_t(iHanded % quint64(kBuffers))] = length;
        ++iHanded;
        // Read under the same lock as the count changes, so a side about to sleep is either seen
        // here or sees the new count itself.
        wake = bWorkWaits;
    }
    if (wake)
        aChanged.notify_all();
}

void TPieceRing::End()
{
    bool wake = false;
    {
        const std::lock_guard<std::mutex> lock(aMutex);
        wake = !bEnd && bWorkWaits;
        bEnd = true;
    }
    if (wake)
        aChanged.notify_all();
}

void TPieceRing::Take(const std::function<void(const char *, qint64)> &use)
{
    for (;;) {
        const char *data = nullptr;
        qint64 length = 0;
        {
            std::unique_lock<std::mutex> lock(aMutex);
            bWorkWaits = true;
            aChanged.wait(lock, [this] { return iTaken < iHanded || bEnd; });
            bWorkWaits = false;
            // bEnd alone does not stop the work: pieces handed before End are used first.
            if (iTaken == iHanded)
                return;
            const size_t at = size_t(iTaken % quint64(kBuffers));
            data = aBuffers[at].get();
            length = aLengths[at];
        }
        use(data, length);
        bool wake = false;
        {
            const std::lock_guard<std::mutex> lock(aMutex);
            // Counted only after use returns, since this is what lets Next give the buffer back to
            // the writer.
            ++iTaken;
            wake = bWriterWaits;
        }
        if (wake)
            aChanged.notify_all();
    }
}
