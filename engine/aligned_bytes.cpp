#include "engine/aligned_bytes.h"

#include <new>

TAlignedBytes AlignedBytes(qint64 length, qint64 alignment)
{
    // aligned_alloc takes a size that is a whole number of alignments.
    const qint64 size = (std::max<qint64>(length, 1) + alignment - 1) / alignment * alignment;
    char *data = static_cast<char *>(std::aligned_alloc(size_t(alignment), size_t(size)));
    if (data == nullptr)
        throw std::bad_alloc();
    return TAlignedBytes(data);
}
