#include <QtGlobal>

#ifdef PLENWICK_IO_URING

#include "engine/file_ring.h"
#include "engine/io_engine.h"
#include "engine/posix_calls.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <liburing.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace {

// A thread's io_uring for making many small files at once: the opens of a batch in one call to
// the system, then each file's write of all its bytes, a look at which file it is and its close,
// linked, in one more.
class TFileRing
{
public:
    // The calling thread's ring, set up on first use; nullptr where the system has none to give.
    static TFileRing *OfThisThread()
    {
        thread_local TFileRing ring;
        if (!ring.bTried) {
            ring.bTried = true;
            ring.bUsable = ring.Start();
        }
        return ring.bUsable && !ring.bBroken ? &ring : nullptr;
    }

    ~TFileRing()
    {
        if (bOpen)
            io_uring_queue_exit(&aRing);
    }
    TFileRing(const TFileRing &) = delete;
    TFileRing &operator=(const TFileRing &) = delete;

    // Makes the files named from the folder dir, a batch at a time.
    void Make(int dir, std::span<const TNewFile> files, std::span<const QByteArray> names,
              std::span<TNewFileResult> results)
    {
        for (size_t from = 0; from < files.size(); from += kSlots) {
            const size_t count = std::min<size_t>(kSlots, files.size() - from);
            MakeBatch(dir, files.subspan(from, count), names.subspan(from, count),
                      results.subspan(from, count));
        }
    }

private:
    // Files a batch takes: a chain of up to four operations each fits the ring.
    static constexpr unsigned kSlots = 64;

    TFileRing() = default;

    bool Start()
    {
        // Only this thread submits, and completions are had when it asks for them; a system
        // without those flags sets the ring up without them.
        struct io_uring_params params = {};
        params.flags = IORING_SETUP_SINGLE_ISSUER | IORING_SETUP_DEFER_TASKRUN;
        int result = io_uring_queue_init_params(kSlots * 4, &aRing, &params);
        if (result == -EINVAL) {
            params = {};
            result = io_uring_queue_init_params(kSlots * 4, &aRing, &params);
        }
        if (result < 0)
            return false;
        bOpen = true;
        return true;
    }

    // Where each operation of a file stands; what the system answered.
    struct TFileOps
    {
        int iOpen = 0;
        int iWrite = 0;
        int iSync = 0;
        int iStat = 0;
        int iClose = 0;
        struct statx aStat = {};
    };

    enum TOp : quint64
    {
        kWrite,
        kSync,
        kStat,
        kClose,
        kOps
    };

    // The files are opened as plain descriptors, all at once, and then each is written, looked
    // at and closed by a linked chain of its own. A close of the ring's own file table never
    // flushes the file (a file system that reports its errors at close, FUSE or NFS, would have
    // them lost there); a plain descriptor's close does, and tells what the flush answered.
    void MakeBatch(int dir, std::span<const TNewFile> files, std::span<const QByteArray> names,
                   std::span<TNewFileResult> results)
    {
        std::vector<TFileOps> ops(files.size());
        for (size_t slot = 0; slot < files.size(); ++slot) {
            struct io_uring_sqe *sqe = io_uring_get_sqe(&aRing);
            io_uring_prep_openat(sqe, dir, names[slot].constData(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            io_uring_sqe_set_data64(sqe, quint64(slot));
        }
        if (!Complete(unsigned(files.size()),
                      [&ops](quint64 data, int result) { ops[size_t(data)].iOpen = result; })) {
            for (size_t slot = 0; slot < files.size(); ++slot) {
                if (ops[slot].iOpen > 0)
                    ::close(ops[slot].iOpen);
                results[slot] = {.sReason = ErrnoReason(EIO)};
            }
            return;
        }
        unsigned chained = 0;
        for (size_t slot = 0; slot < files.size(); ++slot) {
            if (ops[slot].iOpen >= 0)
                chained += Chain(files[slot], quint64(slot), ops[slot]);
        }
        const bool completed = Complete(chained, [&ops](quint64 data, int result) {
            TFileOps &file = ops[size_t(data / kOps)];
            AnswerOf(file, data % kOps) = result;
        });
        for (size_t slot = 0; slot < files.size(); ++slot) {
            if (!completed && ops[slot].iOpen >= 0) {
                ::close(ops[slot].iOpen);
                results[slot] = {.bCreated = true, .sReason = ErrnoReason(EIO)};
                continue;
            }
            Settle(files[slot], ops[slot], results[slot]);
        }
    }

    // Prepares the chain of the file open at ops.iOpen: its write, its sync when asked, a look
    // at which file it is when asked and its close. How many operations it holds.
    unsigned Chain(const TNewFile &file, quint64 slot, TFileOps &ops)
    {
        unsigned chained = 2;
        struct io_uring_sqe *sqe = io_uring_get_sqe(&aRing);
        io_uring_prep_write(sqe, ops.iOpen, file.pData, unsigned(file.iLength), 0);
        sqe->flags |= IOSQE_IO_LINK;
        io_uring_sqe_set_data64(sqe, slot * kOps + kWrite);
        if (file.bSync) {
            sqe = io_uring_get_sqe(&aRing);
            io_uring_prep_fsync(sqe, ops.iOpen, 0);
            sqe->flags |= IOSQE_IO_LINK;
            io_uring_sqe_set_data64(sqe, slot * kOps + kSync);
            ++chained;
        }
        // Which file was made, only when asked: a look costs about as much as the write.
        if (file.bIdentify) {
            sqe = io_uring_get_sqe(&aRing);
            io_uring_prep_statx(sqe, ops.iOpen, "", AT_EMPTY_PATH, STATX_INO, &ops.aStat);
            sqe->flags |= IOSQE_IO_HARDLINK;
            io_uring_sqe_set_data64(sqe, slot * kOps + kStat);
            ++chained;
        }
        sqe = io_uring_get_sqe(&aRing);
        io_uring_prep_close(sqe, ops.iOpen);
        io_uring_sqe_set_data64(sqe, slot * kOps + kClose);
        return chained;
    }

    // Where the answer to the operation op of a file's chain goes.
    static int &AnswerOf(TFileOps &ops, quint64 op)
    {
        switch (op) {
        case kWrite:
            return ops.iWrite;
        case kSync:
            return ops.iSync;
        case kStat:
            return ops.iStat;
        default:
            return ops.iClose;
        }
    }

    // Tells how a file went; a write cut short (or failed) ends its chain with the file still
    // open: the rest is written, one call at a time, and the file closed.
    void Settle(const TNewFile &file, const TFileOps &ops, TNewFileResult &result)
    {
        result = {};
        if (ops.iOpen < 0) {
            result.iState = ops.iOpen == -EEXIST ? TNewFileResult::TState::Exists
                                                 : TNewFileResult::TState::Failed;
            result.sReason = ErrnoReason(-ops.iOpen);
            return;
        }
        const int fd = ops.iOpen;
        result.bCreated = true;
        qint64 done = std::max(ops.iWrite, 0);
        int error = WriteRest(fd, file, &done, ops.iWrite < 0 ? -ops.iWrite : 0);
        if (error == 0 && file.bSync) {
            error = SyncRest(fd, ops.iSync);
            result.bSyncFailed = error != 0;
        }
        int closed = ops.iClose;
        // A chain cut short left the file open.
        if (closed == -ECANCELED)
            RunOne([fd](struct io_uring_sqe *sqe) { io_uring_prep_close(sqe, fd); }, &closed);
        result.iWritten = done;
        if (error != 0 || closed < 0) {
            result.sReason = ErrnoReason(error != 0 ? error : -closed);
            return;
        }
        if (file.bIdentify && ops.iStat == 0 && (ops.aStat.stx_mask & STATX_INO) != 0)
            result.aIdentity =
                TFileIdentity{quint64(makedev(ops.aStat.stx_dev_major, ops.aStat.stx_dev_minor)),
                              quint64(ops.aStat.stx_ino)};
        result.iState = TNewFileResult::TState::Written;
    }

    // Writes the bytes of file after *done, one call at a time, unless error (an errno value)
    // already ended it: the error that ends it, or 0 once all are written.
    int WriteRest(int fd, const TNewFile &file, qint64 *done, int error)
    {
        while (error == 0 && *done < file.iLength) {
            int written = 0;
            const qint64 from = *done;
            RunOne(
                [&](struct io_uring_sqe *sqe) {
                    io_uring_prep_write(sqe, fd, file.pData + from, unsigned(file.iLength - from),
                                        quint64(from));
                },
                &written);
            if (written == -EINTR || written == -EAGAIN)
                continue;
            if (written <= 0)
                error = written < 0 ? -written : EIO;
            else
                *done += written;
        }
        return error;
    }

    // The sync of a file whose chain answered answer for it: a sync the chain cut short (its
    // write was) is made now. The error that failed it, or 0.
    int SyncRest(int fd, int answer)
    {
        if (answer == -ECANCELED)
            RunOne([fd](struct io_uring_sqe *sqe) { io_uring_prep_fsync(sqe, fd, 0); }, &answer);
        return answer < 0 ? -answer : 0;
    }

    // One operation, prepared by prepare, and what the system answered.
    template <typename TPrepare> void RunOne(const TPrepare &prepare, int *answer)
    {
        // Called with nothing else in the ring: there is room for it.
        struct io_uring_sqe *sqe = io_uring_get_sqe(&aRing);
        prepare(sqe);
        io_uring_sqe_set_data64(sqe, 0);
        if (!Complete(1, [answer](quint64, int result) { *answer = result; }))
            *answer = -EIO;
    }

    // Submits what is prepared and takes count completions, each given to take; false when the
    // ring failed (it is used no more).
    template <typename TTake> bool Complete(unsigned count, const TTake &take)
    {
        unsigned taken = 0;
        for (;;) {
            struct io_uring_cqe *cqe = nullptr;
            while (taken < count && io_uring_peek_cqe(&aRing, &cqe) == 0) {
                take(io_uring_cqe_get_data64(cqe), cqe->res);
                io_uring_cqe_seen(&aRing, cqe);
                ++taken;
            }
            if (taken == count && io_uring_sq_ready(&aRing) == 0)
                return true;
            // One call submits what waits and sleeps until the rest have completed.
            const int result = io_uring_submit_and_wait(&aRing, count - taken);
            if (result < 0 && result != -EINTR && result != -EAGAIN && result != -EBUSY &&
                result != -ETIME) {
                bBroken = true;
                return false;
            }
        }
    }

    struct io_uring aRing = {};
    bool bTried = false;
    bool bUsable = false;
    bool bOpen = false;
    bool bBroken = false;
};

} // namespace

bool ThreadHasFileRing()
{
    return TFileRing::OfThisThread() != nullptr;
}

bool MakeFilesThroughRing(int dir, std::span<const TNewFile> files,
                          std::span<const QByteArray> names, std::span<TNewFileResult> results)
{
    TFileRing *ring = TFileRing::OfThisThread();
    if (ring == nullptr)
        return false;
    ring->Make(dir, files, names, results);
    return true;
}

bool UringAvailable(QString *sReason)
{
    // Asked once: a ring set up and let go at once.
    static const int kAnswer = [] {
        struct io_uring ring = {};
        const int result = io_uring_queue_init(4, &ring, 0);
        if (result == 0)
            io_uring_queue_exit(&ring);
        return result;
    }();
    if (kAnswer < 0)
        SetReason(sReason, ErrnoReason(-kAnswer));
    return kAnswer == 0;
}

#elif !defined(Q_OS_WIN)

#include "engine/file_ring.h"

bool ThreadHasFileRing()
{
    return false;
}

bool MakeFilesThroughRing(int, std::span<const TNewFile>, std::span<const QByteArray>,
                          std::span<TNewFileResult>)
{
    return false;
}

#endif
