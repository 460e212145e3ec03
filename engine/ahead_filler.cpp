/*
 * Keeps one worker thread busy with one buffer while the caller uses the other. Begin sets
 * bPending under aMutex and Run clears it once the work is done; in between, aFill and the iAhead
 * fields stay unchanged. Take returns the piece made ahead if it is the one asked for, or else
 * fills a buffer itself, and then asks for the next. FreeBuffer and Behind use the same thread and
 * fields for work on bytes already made.
 */
#include "engine/ahead_filler.h"

TAheadFiller::TAheadFiller() = default;

TAheadFiller::~TAheadFiller()
{
    {
        std::lock_guard<std::mutex> lock(aMutex);
        // Run looks at bQuit before it starts a piece, so work asked for but not yet begun is
        // dropped; a caller that needs it done calls Settle first.
        bQuit = true;
    }
    aChanged.notify_all();
    if (aThread.joinable())
        aThread.join();
}

void TAheadFiller::WaitIdle(std::unique_lock<std::mutex> &lock)
{
    aChanged.wait(lock, [this] { return !bPending; });
}

void TAheadFiller::Settle()
{
    std::unique_lock<std::mutex> lock(aMutex);
    WaitIdle(lock);
    aFill = nullptr;
}

void TAheadFiller::MakeBuffers()
{
    for (std::unique_ptr<char[]> &buffer : aBuffers)
        if (!buffer)
            buffer = std::make_unique_for_overwrite<char[]>(size_t(kAheadPieceLength));
}

void TAheadFiller::Begin()
{
    bPending = true;
    if (!aThread.joinable())
        aThread = std::thread([this] { Run(); });
}

char *TAheadFiller::FreeBuffer()
{
    MakeBuffers();
    // The work behind uses the buffer handed out before; a piece still being made ahead may use
    // the other one, and is waited for.
    std::unique_lock<std::mutex> lock(aMutex);
    iCurrent = 1 - iCurrent;
    aChanged.wait(lock, [this] { return !bPending || iAheadBuffer != iCurrent; });
    return aBuffers[iCurrent].get();
}

void TAheadFiller::Behind(std::function<void()> work)
{
    {
        std::unique_lock<std::mutex> lock(aMutex);
        WaitIdle(lock);
        aFill = [work = std::move(work)](qint64, char *, qint64) { work(); };
        // No piece of content starts at -1, so a later Take cannot mistake the buffer of this work
        // for one made ahead.
        iAheadOffset = -1;
        iAheadBuffer = iCurrent;
        iAheadLength = 0;
        Begin();
    }
    aChanged.notify_all();
}

const char *TAheadFiller::Take(const TFill &fill, qint64 offset, qint64 length, qint64 nextLength)
{
    MakeBuffers();

    std::unique_lock<std::mutex> lock(aMutex);
    WaitIdle(lock);
    // After Take at offset 0 with length 10485760 and nextLength 4194304, only a call for offset
    // 10485760 and length 4194304 matches; any other range is made afresh.
    if (iAheadOffset == offset && iAheadLength == length) {
        // Made ahead while the last piece was written.
        iCurrent = iAheadBuffer;
    } else {
        iCurrent = 1 - iCurrent;
        lock.unlock();
        fill(offset, aBuffers[iCurrent].get(), length);
        lock.lock();
    }
    iAheadOffset = -1;
    if (nextLength > 0) {
        aFill = fill;
        iAheadBuffer = 1 - iCurrent;
        iAheadOffset = offset + length;
        iAheadLength = qMin(nextLength, kAheadPieceLength);
        Begin();
    }
    lock.unlock();
    aChanged.notify_all();
    return aBuffers[iCurrent].get();
}

void TAheadFiller::Run()
{
    std::unique_lock<std::mutex> lock(aMutex);
    for (;;) {
        aChanged.wait(lock, [this] { return bPending || bQuit; });
        if (bQuit)
            return;
        const TFill fill = aFill;
        char *data = aBuffers[iAheadBuffer].get();
        const qint64 offset = iAheadOffset;
        const qint64 length = iAheadLength;
        lock.unlock();
        fill(offset, data, length);
        lock.lock();
        bPending = false;
        aChanged.notify_all();
    }
}
