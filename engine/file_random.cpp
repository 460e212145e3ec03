#include "engine/file_random.h"

#include <QtEndian>
#include <cstring>

namespace {

quint64 Rotl(quint64 x, int k)
{
    return (x << k) | (x >> (64 - k));
}

} // namespace

quint64 SplitMix64(quint64 &state)
{
    state += 0x9E3779B97F4A7C15ULL;
    quint64 z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

TXoshiro256::TXoshiro256(quint64 seed)
{
    quint64 x = seed;
    for (quint64 &word : aState)
        word = SplitMix64(x);
}

TXoshiro256::TXoshiro256(const std::array<quint64, 4> &state) : aState(state) {}

quint64 TXoshiro256::Next()
{
    const quint64 result = Rotl(aState[1] * 5, 7) * 9;
    const quint64 t = aState[1] << 17;
    aState[2] ^= aState[0];
    aState[3] ^= aState[1];
    aState[1] ^= aState[2];
    aState[0] ^= aState[3];
    aState[2] ^= t;
    aState[3] = Rotl(aState[3], 45);
    return result;
}

void TXoshiro256::Fill(char *data, qint64 length)
{
    while (length >= 8) {
        qToLittleEndian(Next(), data);
        data += 8;
        length -= 8;
    }
    if (length > 0) {
        char tail[8];
        qToLittleEndian(Next(), tail);
        std::memcpy(data, tail, size_t(length));
    }
}

namespace {

// kLanes streams side by side: the states word by word across the lanes, so that the compiler
// runs the lanes' steps in vectors. Unused lanes run on a seed of their own and are not stored.
template <int kLanes>
[[gnu::always_inline]] inline void FillLanes(const quint64 *seeds, char *const *data, int count,
                                             qint64 length)
{
    quint64 s0[kLanes];
    quint64 s1[kLanes];
    quint64 s2[kLanes];
    quint64 s3[kLanes];
    char spare[8];
    char *out[kLanes];
    for (int lane = 0; lane < kLanes; ++lane) {
        quint64 x = lane < count ? seeds[lane] : 0;
        s0[lane] = SplitMix64(x);
        s1[lane] = SplitMix64(x);
        s2[lane] = SplitMix64(x);
        s3[lane] = SplitMix64(x);
        out[lane] = lane < count ? data[lane] : nullptr;
    }
    const auto step = [&](quint64 *results) {
        for (int lane = 0; lane < kLanes; ++lane) {
            results[lane] = Rotl(s1[lane] * 5, 7) * 9;
            const quint64 t = s1[lane] << 17;
            s2[lane] ^= s0[lane];
            s3[lane] ^= s1[lane];
            s1[lane] ^= s2[lane];
            s0[lane] ^= s3[lane];
            s2[lane] ^= t;
            s3[lane] = Rotl(s3[lane], 45);
        }
    };
    quint64 results[kLanes];
    qint64 at = 0;
    for (; at + 8 <= length; at += 8) {
        step(results);
        for (int lane = 0; lane < count; ++lane)
            qToLittleEndian(results[lane], out[lane] + at);
    }
    if (at < length) {
        step(results);
        for (int lane = 0; lane < count; ++lane) {
            qToLittleEndian(results[lane], spare);
            std::memcpy(out[lane] + at, spare, size_t(length - at));
        }
    }
}

// Four lanes fill a 256-bit vector; eight, a 512-bit one. Where the compiler can, copies for
// those vectors are chosen when the program runs, the plain ones elsewhere. ThreadSanitizer
// cannot run a program whose copies are chosen before its own start, so its builds take the
// plain ones.
#if defined(__GNUC__) && defined(__x86_64__) && defined(__ELF__) && !defined(__clang__) &&         \
    !defined(__SANITIZE_THREAD__)
#define PLENWICK_WIDE_VECTORS 1
#endif

#ifdef PLENWICK_WIDE_VECTORS
__attribute__((target_clones("avx2", "default")))
#endif
void FillFour(const quint64 *seeds, char *const *data, int count, qint64 length)
{
    FillLanes<4>(seeds, data, count, length);
}

#ifdef PLENWICK_WIDE_VECTORS
__attribute__((target("avx512f"))) void FillEightWide(const quint64 *seeds, char *const *data,
                                                      int count, qint64 length)
{
    FillLanes<8>(seeds, data, count, length);
}

bool HasWideVectors()
{
    static const bool has = __builtin_cpu_supports("avx512f") != 0;
    return has;
}
#endif

} // namespace

void FillStreams(const quint64 *seeds, char *const *data, int count, qint64 length)
{
    count = qBound(0, count, kMostStreamsAtOnce);
#ifdef PLENWICK_WIDE_VECTORS
    if (count > 4 && HasWideVectors()) {
        FillEightWide(seeds, data, count, length);
        return;
    }
#endif
    // Eight lanes in narrower vectors run slower than four twice.
    for (int first = 0; first < count; first += 4)
        FillFour(seeds + first, data + first, qMin(count - first, 4), length);
}

quint64 TXoshiro256::Below(quint64 bound)
{
    if (bound <= 1)
        return 0;
    // 2^64 mod bound, computed in 64 bits: the draws below it would make the low values likelier.
    const quint64 threshold = (0 - bound) % bound;
    for (;;) {
        const quint64 x = Next();
        if (x >= threshold)
            return x % bound;
    }
}

qint64 TXoshiro256::Between(qint64 a, qint64 b)
{
    const qint64 low = a < b ? a : b;
    const qint64 high = a < b ? b : a;
    if (low == high)
        return low;
    // The span fits in 64 unsigned bits for any two signed 64-bit bounds.
    const quint64 span = quint64(high) - quint64(low);
    return qint64(quint64(low) + Below(span));
}

quint64 FileStreamSeed(quint64 jobSeed, quint64 fileIndex, TFileStream stream)
{
    quint64 state = jobSeed;
    quint64 mixed = SplitMix64(state);
    state = mixed ^ fileIndex;
    mixed = SplitMix64(state);
    state = mixed ^ quint64(stream);
    return SplitMix64(state);
}
