#include "engine/file_hasher.h"

#include "engine/behind_worker.h"
#include "engine/file_writer.h"
#include "engine/generation_job.h"

#include <algorithm>

namespace {

// The digest of length zero bytes, hashed from the chunk buffer into the file's hash.
QByteArray ZeroBytesHash(TStreamHash &hash, qint64 length, TChunkBuffer &buffer)
{
    for (qint64 left = length; left > 0;) {
        const qint64 piece = std::min<qint64>(left, kChunkLength);
        hash.Add(buffer.Uniform(piece, 0), piece);
        left -= piece;
    }
    return hash.FinishHex();
}

// Makes bytes [0, length) of a file's seeded blocks (content) again, a part at a time into piece,
// and hashes them, until stop is set. A part small enough to stay in the core's nearest caches
// between being made and hashed.
constexpr qint64 kHashPart = qint64(64) << 10;
static_assert(kHashPart <= TBehindWorker::kPieceLength);

void HashBlocks(TStreamHash &hash, TContentSource content, qint64 length, char *piece,
                const std::atomic<bool> &stop)
{
    for (qint64 offset = 0; offset < length && !stop.load(std::memory_order_relaxed);) {
        const qint64 part = std::min(length - offset, kHashPart);
        content.Fill(offset, piece, part);
        hash.Add(piece, part);
        offset += part;
    }
}

} // namespace

TFileHasher::TFileHasher(TWriter &writer, const TJobServices &services)
    : aWriter(writer), iKind(services.iHash)
{
    if (iKind)
        aHash.emplace(*iKind);
}

TFileHasher::~TFileHasher()
{
    bStop.store(true);
    aWriter.aPieces.End();
    aWriter.aBehind.Settle();
}

void TFileHasher::Choose(const TContentSource &content, qint64 fileLength)
{
    if (!aHash)
        return;
    iWay = TWay::Here;
    if (!content.MadeByBlocks() || fileLength <= TBehindWorker::kPieceLength)
        return;
    if (*iKind == THashKind::Sha256) {
        iWay = TWay::HandedAside;
        aWriter.aPieces.Start();
        aWriter.aBehind.Behind([this] {
            aWriter.aPieces.Take(
                [this](const char *data, qint64 length) { aHash->Add(data, length); });
        });
        return;
    }
    iWay = TWay::RemadeAside;
    aWriter.aBehind.Behind([this, content, own = aWriter.aBehind.OwnBuffer(), fileLength] {
        HashBlocks(*aHash, content, fileLength, own, bStop);
    });
    aContent = content;
}

void TFileHasher::Add(const char *data, qint64 length)
{
    if (iWay == TWay::HandedAside)
        aWriter.aPieces.Hand(length);
    else if (iWay == TWay::Here)
        aHash->Add(data, length);
}

QByteArray TFileHasher::Finish(qint64 written, qint64 fileLength)
{
    if (!aHash)
        return {};
    if (iWay == TWay::HandedAside) {
        // The work hashes the pieces handed: those written.
        aWriter.aPieces.End();
    } else if (iWay == TWay::RemadeAside && written < fileLength) {
        bStop.store(true);
        aWriter.aBehind.Settle();
        aHash.emplace(*iKind);
        const std::atomic<bool> never{false};
        HashBlocks(*aHash, *aContent, written, aWriter.aBehind.OwnBuffer(), never);
    }
    aWriter.aBehind.Settle();
    return aHash->FinishHex();
}

QByteArray TFileHasher::FinishZeros(qint64 length)
{
    return aHash ? ZeroBytesHash(*aHash, length, aWriter.aBuffer) : QByteArray();
}
