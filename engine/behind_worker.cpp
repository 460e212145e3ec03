#include "engine/behind_worker.h"

TBehindWorker::TBehindWorker() = default;

TBehindWorker::~TBehindWorker()
{
    {
        std::lock_guard<std::mutex> lock(aMutex);
        bQuit = true;
    }
    aChanged.notify_all();
    if (aThread.joinable())
        aThread.join();
}

char *TBehindWorker::FreeBuffer()
{
    for (std::unique_ptr<char[]> &buffer : aBuffers)
        if (!buffer)
            buffer = std::make_unique_for_overwrite<char[]>(size_t(kPieceLength));
    // The work behind, if any, holds the buffer handed out before: this is the other one.
    iCurrent = 1 - iCurrent;
    return aBuffers[iCurrent].get();
}

char *TBehindWorker::OwnBuffer()
{
    if (!aOwn)
        aOwn = std::make_unique_for_overwrite<char[]>(size_t(kPieceLength));
    return aOwn.get();
}

void TBehindWorker::Behind(std::function<void()> work)
{
    {
        std::unique_lock<std::mutex> lock(aMutex);
        aChanged.wait(lock, [this] { return !bPending; });
        aWork = std::move(work);
        bPending = true;
        if (!aThread.joinable())
            aThread = std::thread([this] { Run(); });
    }
    aChanged.notify_all();
}

void TBehindWorker::Settle()
{
    std::unique_lock<std::mutex> lock(aMutex);
    aChanged.wait(lock, [this] { return !bPending; });
    aWork = nullptr;
}

void TBehindWorker::Run()
{
    std::unique_lock<std::mutex> lock(aMutex);
    for (;;) {
        aChanged.wait(lock, [this] { return bPending || bQuit; });
        if (bQuit)
            return;
        const std::function<void()> work = aWork;
        lock.unlock();
        work();
        lock.lock();
        bPending = false;
        aChanged.notify_all();
    }
}
