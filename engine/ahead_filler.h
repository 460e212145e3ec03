#pragma once

#include <QtGlobal>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// Makes the next piece of a file's content on a thread of its own while the current piece is
// written, so that drawing bytes and writing them use two cores. Two buffers of at most
// kAheadPieceLength bytes each; the thread is started by the first piece made ahead.
class TAheadFiller
{
public:
    // fill writes bytes [offset, offset + length) of the content into data; it must give the
    // same bytes for the same range on any thread.
    using TFill = std::function<void(qint64 offset, char *data, qint64 length)>;

    TAheadFiller();
    ~TAheadFiller();
    TAheadFiller(const TAheadFiller &) = delete;
    TAheadFiller &operator=(const TAheadFiller &) = delete;

    // Bytes [offset, offset + length) of fill's content (length at most kAheadPieceLength), and
    // the making of [offset + length, offset + length + nextLength) begun on the other thread.
    // The bytes stay valid until the next call. Throws std::bad_alloc when the buffers cannot
    // be had.
    const char *Take(const TFill &fill, qint64 offset, qint64 length, qint64 nextLength);

    // Waits until the piece being made ahead, if any, is made; the fill given last is then no
    // longer in use.
    void Settle();

    // The other way round, for work slower than making the bytes (a slow hash): the bytes are
    // made on the calling thread into FreeBuffer() (kAheadPieceLength bytes), and the work on
    // them runs behind, on the other thread. The buffer handed out is the one Behind's work does
    // not use. Throws std::bad_alloc when the buffers cannot be had.
    char *FreeBuffer();

    // Runs work on the other thread once the work given before is done, so that works run one at
    // a time in the order given; the buffer last handed out stays as it is until the next call.
    void Behind(std::function<void()> work);

    static constexpr qint64 kAheadPieceLength = qint64(10) << 20;

private:
    void Run();
    void MakeBuffers();
    // Starts aFill on the other thread; the lock is held.
    void Begin();
    void WaitIdle(std::unique_lock<std::mutex> &lock);

    std::unique_ptr<char[]> aBuffers[2];
    int iCurrent = 1; // the buffer handed out last

    std::mutex aMutex;
    std::condition_variable aChanged;
    std::thread aThread;
    // The piece being made ahead, guarded by aMutex.
    TFill aFill;
    bool bPending = false; // a piece is asked for or being made
    bool bQuit = false;
    int iAheadBuffer = 0;
    qint64 iAheadOffset = -1;
    qint64 iAheadLength = 0;
};
