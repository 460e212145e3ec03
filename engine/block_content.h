#pragma once

#include <QtGlobal>

// Random content made of 4 KiB blocks, each a pure function of the job's seed, the file and the
// block: any byte range of any file can be made on its own (to write it, or to check it).
//
// Compressible: the first (100 - pct) % of every block is random, the rest zeros, so that a
// compressor keeps about (100 - pct) % of the bytes. Dedupe: pct % of the blocks repeat an
// earlier block of the job (an earlier block of the same file, or the first block of an earlier
// file), so that a deduplicating store keeps about (100 - pct) % of them.
inline constexpr qint64 kContentBlockLength = 4096;

struct TContentShape
{
    quint64 iSeed = 0;
    int iCompressiblePercent = 0; // 0-100
    int iDedupePercent = 0;       // 0-100
};

// Writes bytes [offset, offset + length) of file fileIndex's content into data.
void FillBlockContent(const TContentShape &shape, quint64 fileIndex, qint64 offset, char *data,
                      qint64 length);
