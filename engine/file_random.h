#pragma once

#include <QtGlobal>
#include <array>

// Random numbers that depend only on a job's seed and a file's index, the same on every platform
// and standard library: file i's size, name and bytes can be made (or checked) on their own, by
// any writer, in any order.
//
// The generator is xoshiro256** (Blackman and Vigna), its state filled by splitmix64. A file's
// stream is seeded with splitmix64 applied to the job's seed, the file's index and the stream's
// purpose (size, name, content), so that drawing a size never moves the bytes.

// splitmix64's output for a state: the next state is state + 0x9E3779B97F4A7C15.
quint64 SplitMix64(quint64 &state);

class TXoshiro256
{
public:
    // The state filled from seed by splitmix64.
    explicit TXoshiro256(quint64 seed);
    // The state as given (not all zero).
    explicit TXoshiro256(const std::array<quint64, 4> &state);

    quint64 Next();

    // length bytes: each draw's 8 bytes in little-endian order, the last draw cut short.
    void Fill(char *data, qint64 length);

    // Uniform in [0, bound) for bound >= 1, by rejection: draws below 2^64 mod bound are drawn
    // again, and the rest are taken modulo bound. Bound 0 gives 0.
    quint64 Below(quint64 bound);

    // The random size rule: uniform over [min(a, b), max(a, b)); equal bounds give that bound.
    qint64 Between(qint64 a, qint64 b);

private:
    std::array<quint64, 4> aState = {};
};

// The most streams FillStreams makes at once.
inline constexpr int kMostStreamsAtOnce = 8;

// Makes count streams (at most kMostStreamsAtOnce) at once, each exactly as
// TXoshiro256(seeds[i]).Fill(data[i], length) would: their draws are interleaved so that the
// processor runs the independent chains side by side.
void FillStreams(const quint64 *seeds, char *const *data, int count, qint64 length);

// What a file's stream is drawn for.
enum class TFileStream : quint64
{
    Size = 1,
    Name = 2,
    Content = 3,
    Dedupe = 4,
};

// The seed of file fileIndex's stream for one purpose in the job seeded with jobSeed.
quint64 FileStreamSeed(quint64 jobSeed, quint64 fileIndex, TFileStream stream);
