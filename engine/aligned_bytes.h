#pragma once

// Buffers whose first byte lies on a boundary of kBufferAlignment bytes, so that whole blocks of
// them can be written with direct I/O as they are.

#include <QtGlobal>
#include <cstdlib>
#include <memory>

inline constexpr qint64 kBufferAlignment = 4096;

struct TFreeAligned
{
    void operator()(char *data) const { std::free(data); }
};

using TAlignedBytes = std::unique_ptr<char[], TFreeAligned>;

// length bytes (at least one), not filled, aligned to alignment (a power of two); throws
// std::bad_alloc when there is no memory for them.
TAlignedBytes AlignedBytes(qint64 length, qint64 alignment = kBufferAlignment);
