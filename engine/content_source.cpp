/*
 * Picks the content of a file from a job or its settings, and makes the bytes of any range asked
 * for. JobContentSource and SettingsContentSource each choose one factory, which sets just the
 * fields its kind reads. A caller then asks Piece whether a range is one repeated byte, or has
 * Fill write it. For letter runs, Fill goes through Piece and Piece through LetterAt, which keeps
 * the last run drawn, so ranges taken in rising order draw each letter once.
 */
#include "engine/content_source.h"

#include "engine/generation_job.h"
#include "engine/job_settings.h"
#include "engine/names.h"

#include <algorithm>
#include <cstring>

namespace {

// Keeps the low 8 bits of the UTF-16 unit: 'A' (0x0041) gives 0x41, and so does U+0141.
char LetterByte(QChar letter)
{
    return char(letter.unicode() & 0xFF);
}

} // namespace

TContentSource TContentSource::Uniform(uchar byte)
{
    TContentSource source(TKind::Uniform);
    source.iByte = byte;
    return source;
}

TContentSource TContentSource::LetterRuns(quint64 seed, qint64 fileLength)
{
    TContentSource source(TKind::LetterRuns);
    source.iRun = LetterRunLength(fileLength);
    // Kept beside the generator, which only moves forward: LetterAt goes back by seeding a new one
    // from it.
    source.iSeed = seed;
    source.aLetters = TXoshiro256(seed);
    return source;
}

TContentSource TContentSource::SharedLetters(qint64 fileLength)
{
    TContentSource source(TKind::SharedLetters);
    source.iRun = LetterRunLength(fileLength);
    // A file of no bytes still has its first run, and so its letter.
    (void)source.LetterAt(0);
    return source;
}

TContentSource TContentSource::Blocks(const TContentShape &shape, quint64 fileIndex)
{
    TContentSource source(TKind::Blocks);
    source.aShape = shape;
    source.iFileIndex = fileIndex;
    return source;
}

TContentSource TContentSource::Stream(TXoshiro256 &stream)
{
    TContentSource source(TKind::Stream);
    // Not owned: the generator must outlive the source, and each Fill moves it on for the caller
    // too.
    source.pStream = &stream;
    return source;
}

char TContentSource::LetterAt(qint64 offset)
{
    // Runs count from 0: with runs of 1000 bytes, offset 2500 lies in run 2. iRun must not be 0
    // here.
    const qint64 wanted = offset / iRun;
    if (wanted < iDrawn) {
        aLetters = TXoshiro256(iSeed);
        iDrawn = -1;
    }
    // Letters of skipped runs are drawn as well, since each draw depends on those before it. From
    // run 0 to run 2 that is two draws; within the same run there is none.
    for (; iDrawn < wanted; ++iDrawn)
        iByte = uchar(iKind == TKind::SharedLetters ? LetterByte(RandomLetter())
                                                    : LetterByte(RandomLetter(aLetters)));
    return char(iByte);
}

TContentPiece TContentSource::Piece(qint64 offset, qint64 most)
{
    switch (iKind) {
    case TKind::Uniform:
        return {most, iByte};
    case TKind::LetterRuns:
    case TKind::SharedLetters: {
        // The first offset past this run: with runs of 1000, offset 2500 and most 800, it is 3000,
        // so the piece is 500 bytes long.
        const qint64 runEnd = (offset / iRun + 1) * iRun;
        const uchar letter = uchar(LetterAt(offset));
        return {std::min(most, runEnd - offset), letter};
    }
    case TKind::Blocks:
    case TKind::Stream:
        break;
    }
    return {most, -1};
}

void TContentSource::Fill(qint64 offset, char *data, qint64 length)
{
    switch (iKind) {
    case TKind::Uniform:
        // A negative length would turn into a huge size_t, so it counts as 0.
        std::memset(data, iByte, size_t(std::max<qint64>(length, 0)));
        return;
    case TKind::LetterRuns:
    case TKind::SharedLetters:
        // runEnd lies past offset, so each turn takes at least one byte and the loop ends.
        while (length > 0) {
            const TContentPiece piece = Piece(offset, length);
            std::memset(data, piece.iByte, size_t(piece.iLength));
            data += piece.iLength;
            offset += piece.iLength;
            length -= piece.iLength;
        }
        return;
    case TKind::Blocks:
        FillBlockContent(aShape, iFileIndex, offset, data, length);
        return;
    case TKind::Stream:
        // The offset plays no part: the bytes come from wherever the stream stands.
        pStream->Fill(data, length);
        return;
    }
}

bool JobContentSeekable(const TGenerationJob &job)
{
    // Must agree with the kinds JobContentSource picks below.
    return job.bFileStreams || (!job.bUseRandomData && !job.bUseRandomBytes);
}

TContentSource JobContentSource(const TGenerationJob &job, TXoshiro256 *jobStream)
{
    const auto index = quint64(job.iCurrentFileIndex);
    if (job.bUseRandomBytes && job.bFileStreams)
        return TContentSource::Blocks(job.aContentShape, index);
    if (job.bUseRandomBytes && jobStream != nullptr)
        return TContentSource::Stream(*jobStream);
    if (job.bUseRandomData && job.bFileStreams)
        return TContentSource::LetterRuns(
            FileStreamSeed(job.aContentShape.iSeed, index, TFileStream::Content),
            job.iFileSizeToWrite);
    if (job.bUseRandomData)
        return TContentSource::SharedLetters(job.iFileSizeToWrite);
    return TContentSource::Uniform(uchar(LetterByte(job.sCharToWrite)));
}

std::optional<TContentSource> SettingsContentSource(const TJobSettings &settings, qint32 number,
                                                    qint64 fileLength)
{
    switch (settings.iContent) {
    // These two need no seed, so they are answered before the seed is looked at.
    case TContentKind::Zero:
        return TContentSource::Uniform(0);
    case TContentKind::Letter:
        return TContentSource::Uniform(uchar(LetterByte(settings.sLetter)));
    case TContentKind::RandomLetters:
    case TContentKind::RandomBytes:
        break;
    }
    // Without file streams the bytes came from draws the run alone knew.
    if (!settings.iFileStreamSeed)
        return std::nullopt;
    // Kinds and seed derivation must stay as in JobContentSource, or the bytes made again would
    // differ from those written.
    if (settings.iContent == TContentKind::RandomLetters)
        return TContentSource::LetterRuns(
            FileStreamSeed(*settings.iFileStreamSeed, quint64(number), TFileStream::Content),
            fileLength);
    return TContentSource::Blocks({.iSeed = *settings.iFileStreamSeed,
                                   .iCompressiblePercent = settings.iCompressiblePercent,
                                   .iDedupePercent = settings.iDedupePercent},
                                  quint64(number));
}
