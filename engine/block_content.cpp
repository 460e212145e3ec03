#include "engine/block_content.h"

#include "engine/file_random.h"

#include <algorithm>
#include <cstring>

namespace {

struct TBlockId
{
    quint64 iFile;
    quint64 iBlock;
};

quint64 BlockDraw(quint64 fileSeed, quint64 block)
{
    quint64 state = fileSeed ^ (block * 0xD1B54A32D192ED03ULL);
    return SplitMix64(state);
}

// The block whose bytes this block holds: itself, or the earlier block it repeats, followed back
// to a block that repeats none. Every step goes to an earlier block, so the walk ends.
TBlockId SourceBlock(const TContentShape &shape, TBlockId id)
{
    if (shape.iDedupePercent <= 0)
        return id;
    for (;;) {
        if (id.iFile == 0 && id.iBlock == 0)
            return id;
        const quint64 draw =
            BlockDraw(FileStreamSeed(shape.iSeed, id.iFile, TFileStream::Dedupe), id.iBlock);
        // The low bits choose whether the block repeats one, the high bits which.
        if (draw % 100 >= quint64(shape.iDedupePercent))
            return id;
        const quint64 pick = draw >> 32;
        if (id.iBlock > 0)
            id.iBlock = pick % id.iBlock;
        else
            id = {pick % id.iFile, 0};
    }
}

// The length of the random start of every block; the rest is zeros.
qint64 RandomLength(const TContentShape &shape)
{
    return kContentBlockLength * (100 - std::clamp(shape.iCompressiblePercent, 0, 100)) / 100;
}

quint64 UniqueBlockSeed(const TContentShape &shape, TBlockId id)
{
    return BlockDraw(FileStreamSeed(shape.iSeed, id.iFile, TFileStream::Content), id.iBlock);
}

// Writes whole blocks, each the content that block ids[i] first holds, a few at once.
void FillUniqueBlocks(const TContentShape &shape, const TBlockId *ids, char *const *blocks,
                      int count)
{
    const qint64 randomLength = RandomLength(shape);
    quint64 seeds[kMostStreamsAtOnce] = {};
    for (int i = 0; i < count; ++i)
        seeds[i] = UniqueBlockSeed(shape, ids[i]);
    FillStreams(seeds, blocks, count, randomLength);
    for (int i = 0; i < count; ++i)
        std::memset(blocks[i] + randomLength, 0, size_t(kContentBlockLength - randomLength));
}

} // namespace

void FillBlockContent(const TContentShape &shape, quint64 fileIndex, qint64 offset, char *data,
                      qint64 length)
{
    char block[kContentBlockLength];
    while (length > 0) {
        const quint64 blockIndex = quint64(offset / kContentBlockLength);
        const qint64 within = offset % kContentBlockLength;
        const qint64 take = std::min(length, kContentBlockLength - within);
        if (within == 0 && take == kContentBlockLength) {
            // Whole blocks straight into data, a few at once.
            TBlockId ids[kMostStreamsAtOnce];
            char *blocks[kMostStreamsAtOnce];
            int count = 0;
            while (count < kMostStreamsAtOnce && length >= kContentBlockLength) {
                ids[count] = SourceBlock(shape, {fileIndex, blockIndex + quint64(count)});
                blocks[count] = data;
                ++count;
                data += kContentBlockLength;
                offset += kContentBlockLength;
                length -= kContentBlockLength;
            }
            FillUniqueBlocks(shape, ids, blocks, count);
            continue;
        }
        const TBlockId source = SourceBlock(shape, {fileIndex, blockIndex});
        char *const one[1] = {block};
        FillUniqueBlocks(shape, &source, one, 1);
        std::memcpy(data, block + within, size_t(take));
        data += take;
        offset += take;
        length -= take;
    }
}
