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

namespace {

char *Piece(std::unique_ptr<char[]> &buffer)
{
    if (!buffer)
        buffer = std::make_unique_for_overwrite<char[]>(size_t(TBehindWorker::kPieceLength));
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
