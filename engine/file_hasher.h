#pragma once

#include "engine/content_source.h"
#include "engine/file_hash.h"

#include <QByteArray>
#include <QtGlobal>
#include <atomic>
#include <optional>

struct TJobServices;
struct TWriter;

// How the current file's bytes are hashed, chosen once for the file: not at all, where they are
// written, or beside the writes on the writer's other core, which takes the pieces written
// (SHA-256, which bounds that core) or makes the seeded blocks again (a faster hash: that costs
// less than reading another core's bytes). Beside the writes only for seeded blocks longer than
// a piece; a shorter file is hashed where it is made.
class TFileHasher
{
public:
    // The hash starts before the file is made: a hash that cannot start leaves no file behind.
    TFileHasher(TWriter &writer, const TJobServices &services);
    TFileHasher(const TFileHasher &) = delete;
    TFileHasher &operator=(const TFileHasher &) = delete;

    // The work behind holds the hash: it is done with it before the hasher goes.
    ~TFileHasher();

    // Chooses the way for a file of fileLength bytes of content, and starts it.
    void Choose(const TContentSource &content, qint64 fileLength);

    // Whether the pieces are made in the ring the work behind takes them from.
    bool HandsPieces() const { return iWay == TWay::HandedAside; }

    // length bytes at data were written.
    void Add(const char *data, qint64 length);

    // The digest of the first written bytes of a file of fileLength (empty without a hash): a
    // stop that cut the file short leaves the digest of the bytes written.
    QByteArray Finish(qint64 written, qint64 fileLength);

    // The digest of length zero bytes (empty without a hash).
    QByteArray FinishZeros(qint64 length);

private:
    enum class TWay
    {
        None,
        Here,
        HandedAside,
        RemadeAside,
    };

    TWriter &aWriter;
    std::optional<THashKind> iKind;
    std::optional<TStreamHash> aHash;
    TWay iWay = TWay::None;
    std::atomic<bool> bStop{false}; // set first: work that looks at it ends early
    std::optional<TContentSource> aContent;
};
