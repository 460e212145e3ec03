#pragma once

#include "engine/aligned_bytes.h"

#include <QtGlobal>
#include <algorithm>
#include <cstring>
#include <memory>

// The chunk length of zero and letter content, and the largest buffer a job ever holds.
constexpr qint32 kChunkLength = 20971520;

// The job's one chunk buffer. It grows to the longest piece asked for, never beyond one chunk
// of 20 MiB, and is filled again only when its byte value changes.
class TChunkBuffer
{
public:
    const char *Uniform(qint64 length, uchar byte)
    {
        Reserve(length);
        if (iByte != int(byte)) {
            std::memset(aData.get(), byte, size_t(length));
            iByte = byte;
            iFilled = length;
        } else if (iFilled < length) {
            std::memset(aData.get() + iFilled, byte, size_t(length - iFilled));
            iFilled = length;
        }
        return aData.get();
    }

    char *Raw(qint64 length)
    {
        Reserve(length);
        iByte = -1;
        iFilled = 0;
        return aData.get();
    }

private:
    void Reserve(qint64 length)
    {
        if (length <= iCapacity)
            return;
        const qint64 capacity = std::min<qint64>(kChunkLength, std::max(length, iCapacity * 2));
        aData.reset();
        iCapacity = 0;
        iByte = -1;
        iFilled = 0;
        // Aligned, so that whole blocks of it go out with direct I/O as they are.
        aData = AlignedBytes(capacity);
        iCapacity = capacity;
    }

    TAlignedBytes aData;
    qint64 iCapacity = 0;
    qint64 iFilled = 0;
    int iByte = -1;
};
