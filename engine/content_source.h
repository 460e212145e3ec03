#pragma once

#include "engine/block_content.h"
#include "engine/file_random.h"

#include <QtGlobal>
#include <optional>

struct TGenerationJob;
struct TJobSettings;

// A piece of a file's content: iLength bytes, all of them iByte when it is 0-255 (a buffer
// filled once serves every such piece), else made by TContentSource::Fill.
struct TContentPiece
{
    qint64 iLength = 0;
    int iByte = -1;
};

// Which bytes one file holds: the one definition the writer, the small files made together,
// verify and the check of a kept file all take them from.
//
// Most kinds are seekable: any range [offset, offset + length) is made on its own, the same
// bytes as that range of the whole file. Two kinds are job-wide streams, each file's bytes
// following the draws of the files before it (the window's random letters from the shared
// random source, and random bytes from the job's one generator): they are not seekable and fill
// only in order, every range starting where the one before ended (the first at 0) and every
// range but the file's last a multiple of 8 bytes long. Nothing can make them again, so verify
// and the check of a kept file have no content for them.
class TContentSource
{
public:
    // length bytes of byte.
    static TContentSource Uniform(uchar byte);
    // Runs of LetterRunLength(fileLength) bytes, each of one letter drawn in turn from the
    // stream seeded with seed (the file's content stream).
    static TContentSource LetterRuns(quint64 seed, qint64 fileLength);
    // The same runs, each letter drawn from the shared random source as the file is made, the
    // first one now. Not seekable.
    static TContentSource SharedLetters(qint64 fileLength);
    // The file's seeded blocks, shaped as shape asks (block_content.h).
    static TContentSource Blocks(const TContentShape &shape, quint64 fileIndex);
    // The next bytes of stream, which goes on into the files after this one. Not seekable.
    static TContentSource Stream(TXoshiro256 &stream);

    bool Seekable() const { return iKind != TKind::SharedLetters && iKind != TKind::Stream; }

    // Whether the bytes are the file's seeded blocks, which another core can make again.
    bool MadeByBlocks() const { return iKind == TKind::Blocks; }

    // The length of the content's runs of one letter; 0 when it has none.
    qint64 RunLength() const { return iRun; }

    // The piece at offset, at most most bytes long, within one run of a letter.
    TContentPiece Piece(qint64 offset, qint64 most);

    // Writes bytes [offset, offset + length) of the file into data.
    void Fill(qint64 offset, char *data, qint64 length);

private:
    enum class TKind
    {
        Uniform,
        LetterRuns,
        SharedLetters,
        Blocks,
        Stream,
    };

    TContentSource(TKind kind) : iKind(kind) {}

    // The letter of the run holding offset, drawn on from the last run's (again from the start
    // when offset lies before it).
    char LetterAt(qint64 offset);

    TKind iKind;
    uchar iByte = 0;    // Uniform; the last letter drawn
    qint64 iRun = 0;    // the letters' run length
    qint64 iDrawn = -1; // the run whose letter iByte is
    quint64 iSeed = 0;
    TXoshiro256 aLetters{0};
    TContentShape aShape;
    quint64 iFileIndex = 0;
    TXoshiro256 *pStream = nullptr;
};

// Whether the content of the job's current file is seekable (JobContentSource's is): its bytes
// are one byte over and over, or come from the file's own streams.
bool JobContentSeekable(const TGenerationJob &job);

// The content of the job's current file. jobStream is the job's one generator of random bytes
// when its files have no streams of their own (see RunJobBody), else null.
TContentSource JobContentSource(const TGenerationJob &job, TXoshiro256 *jobStream);

// The content of file number of fileLength bytes of a job with these settings, when it can be
// made again from them (a seekable kind): nothing for the job-wide streams.
std::optional<TContentSource> SettingsContentSource(const TJobSettings &settings, qint32 number,
                                                    qint64 fileLength);
