/*
 * Picks the file a writer makes next so that busy writers stay in separate folders as long as
 * there are enough of them.
 */
#include "engine/writer_claim.h"

qint64 FileToTake(const TPlannedFiles &files, std::span<const TWriterPlace> places,
                  qsizetype writer)
{
    const TWriterPlace &place = places[size_t(writer)];
    const qint64 end = files.iFirst + files.iCount;
    // iNext may already lie in the following folder, hence the folder test.
    if (place.iNext >= files.iFirst && place.iNext < end && !files.aTakenOf(place.iNext) &&
        files.aFolderOf(place.iNext) == place.sFolder)
        return place.iNext;
    qint64 first = -1;
    for (qint64 number = files.iFirst; number < end; ++number) {
        if (files.aTakenOf(number))
            continue;
        // Kept as the fallback for when every open folder is held; it stays -1 if all files are
        // taken.
        if (first < 0)
            first = number;
        const QString &folder = files.aFolderOf(number);
        bool held = false;
        for (size_t other = 0; other < places.size() && !held; ++other)
            held = qsizetype(other) != writer && places[other].bBusy &&
                   places[other].sFolder == folder;
        if (!held)
            return number;
        // The rest of that folder's files are the other writer's.
        while (number + 1 < end && files.aFolderOf(number + 1) == folder)
            ++number;
    }
    return first;
}
