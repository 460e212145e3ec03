#pragma once

// Whether a file fits in the free space, and when the free space is asked again.

#include <QtGlobal>
#include <atomic>
#include <optional>

// Whether a file of length bytes fits in free bytes of free space when room bytes of it are
// already taken by files begun and not yet written: what is left must be larger than the file.
// A failed query (free < 0) never passes, whatever the length.
bool FileFits(qint64 free, qint64 room, qint64 length);

// When a job asks the file system for its free space.
enum class TFreeSpaceAsking
{
    EveryFile,     // before every file
    WhenItMatters, // when the files begun since the last answer could take a share of it
};

// The free space one job has found, shared by all its writers. With EveryFile each file asks;
// with WhenItMatters a file asks only when the last answer is below kFloor or when the bytes
// begun since it, with this file's, would be more than half of it (kShareDivisor), and is
// otherwise judged by what the last answer leaves once those bytes are taken. Half: the job
// alone can never use up the room an answer told of before it asks again, so a disk filled
// between two answers needs someone else taking the other half; a nearly full disk (below the
// floor) is asked before every file, as the window does, where a file not fitting is likeliest.
// As when every file asks, an answer does not count the bytes other writers have begun and not
// yet written before it was asked.
class TFreeSpaceBudget
{
public:
    static constexpr qint64 kFloor = qint64(64) << 20;
    static constexpr qint64 kShareDivisor = 2;

    explicit TFreeSpaceBudget(TFreeSpaceAsking asking) : iAsking(asking) {}

    // How a file was judged: whether it may begin, and the free space it was judged by (the
    // answer less what was begun since; -1 when the query failed).
    struct TJudgement
    {
        bool bFits = false;
        qint64 iFree = -1;
    };

    // Judges a file of length bytes that takes charge bytes of the file system at most (its
    // bytes and what the file system takes besides, so never less than length; with
    // WhenItMatters the charge is counted as begun once the file fits). room is what the writer's
    // own files begun and not yet written take: they are not in a new answer. ask asks the file
    // system, returning -1 when it cannot tell; a file the last answer does not leave room for asks
    // again before it is refused.
    template <typename TAsk>
    TJudgement Judge(qint64 length, qint64 charge, qint64 room, const TAsk &ask)
    {
        if (iAsking == TFreeSpaceAsking::WhenItMatters) {
            if (const std::optional<TJudgement> judged = FromLastAnswer(charge))
                return *judged;
        }
        const qint64 before = iBegun.load();
        const qint64 free = ask();
        return Record(free, before, length, charge, room);
    }

private:
    // The judgement by the last answer, when it may be trusted and leaves room for the file;
    // nothing when the file system is to be asked.
    std::optional<TJudgement> FromLastAnswer(qint64 charge);
    TJudgement Record(qint64 free, qint64 before, qint64 length, qint64 charge, qint64 room);

    const TFreeSpaceAsking iAsking;
    // Bytes begun by the job's writers, ever growing. The last answer is kept as two marks on
    // that count, each read and written whole: the count at which its room is used up (iLimit),
    // and the count past which it is asked again (iAskAt).
    std::atomic<qint64> iBegun{0};
    std::atomic<qint64> iLimit{0};
    std::atomic<qint64> iAskAt{-1};
};
