#include "engine/free_space.h"

#include "engine/saturating.h"

#include <limits>

bool FileFits(qint64 free, qint64 room, qint64 length)
{
    return free >= 0 && free - room > length;
}

std::optional<TFreeSpaceBudget::TJudgement> TFreeSpaceBudget::FromLastAnswer(qint64 charge)
{
    qint64 begun = iBegun.load();
    for (;;) {
        const qint64 after = SaturatingSum(begun, charge);
        const qint64 askAt = iAskAt.load();
        // Within its share, the last answer less what was begun since still holds half of itself
        // besides this file's charge, which is at least its length: room for it.
        if (askAt < 0 || after > askAt)
            return std::nullopt;
        // Another writer's file begun meanwhile: judged again with it taken.
        if (iBegun.compare_exchange_weak(begun, after))
            return TJudgement{true, iLimit.load() - begun};
    }
}

TFreeSpaceBudget::TJudgement TFreeSpaceBudget::Record(qint64 free, qint64 before, qint64 length,
                                                      qint64 charge, qint64 room)
{
    if (iAsking == TFreeSpaceAsking::EveryFile)
        return {FileFits(free, room, length), free};
    // What writers began while the question was out may be in the answer or not: it is taken
    // as not, and so is what this writer's files waiting take.
    const qint64 left = free < 0 ? -1 : free - room - (iBegun.load() - before);
    // The marks are read apart: the old one is taken down first, so that a writer that sees the
    // new one to ask at also sees the new limit. The floor is far above any writer's room.
    iAskAt.store(-1);
    if (free >= kFloor) {
        iLimit.store(before + free - room);
        iAskAt.store(before + (free - room) / kShareDivisor);
    }
    const TJudgement judged{FileFits(left, 0, length), left};
    if (judged.bFits)
        iBegun.fetch_add(charge);
    return judged;
}
