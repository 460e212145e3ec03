/*
 * Wraps one 64-bit Mersenne Twister engine behind a mutex, so that threads can draw from the same
 * object. Both the clock-seeded and the explicitly seeded constructor end in Seed, which sets the
 * whole engine state. The drawing methods build their distribution first and hold the lock only
 * while the engine is used.
 */
#include "engine/random_source.h"

#include <chrono>
#include <limits>

namespace {

quint64 ClockSeed()
{
    const auto ticks = std::chrono::high_resolution_clock::now().time_since_epoch().count();
    return quint64(ticks);
}

} // namespace

TRandomSource &TRandomSource::Shared()
{
    // Built on the first call, and the language guarantees that this happens once even when two
    // threads arrive together.
    static TRandomSource source;
    return source;
}

TRandomSource::TRandomSource() : TRandomSource(ClockSeed()) {}

TRandomSource::TRandomSource(quint64 seed)
{
    Seed(seed);
}

TRandomSource::TRandomSource(const TRandomSource &other)
{
    // A mutex cannot be copied, so the new object has its own; locking the other one keeps its
    // engine from moving on during the copy.
    std::lock_guard<std::mutex> lock(other.aMutex);
    aEngine = other.aEngine;
}

void TRandomSource::Seed(quint64 seed)
{
    // Spread the seed over the whole engine state, so that close clock readings still start
    // far apart.
    const std::uint32_t low = std::uint32_t(seed & 0xFFFFFFFFu);
    const std::uint32_t high = std::uint32_t(seed >> 32);
    std::seed_seq sequence{low, high};
    std::lock_guard<std::mutex> lock(aMutex);
    aEngine.seed(sequence);
}

qint32 TRandomSource::Below(qint32 bound)
{
    // Returns without drawing, so the engine state stays as it was.
    if (bound <= 1)
        return 0;
    std::uniform_int_distribution<qint32> distribution(0, bound - 1);
    std::lock_guard<std::mutex> lock(aMutex);
    return distribution(aEngine);
}

qint32 TRandomSource::Between(qint32 a, qint32 b)
{
    // The bounds may come in either order: 5 and 2 draw from 2, 3 and 4.
    const qint32 low = a < b ? a : b;
    const qint32 high = a < b ? b : a;
    if (low == high)
        return low;
    // [low, high): high - 1 never underflows because high > low.
    std::uniform_int_distribution<qint32> distribution(low, high - 1);
    std::lock_guard<std::mutex> lock(aMutex);
    return distribution(aEngine);
}

qint64 TRandomSource::Between64(qint64 a, qint64 b)
{
    constexpr qint64 kLow32 = std::numeric_limits<qint32>::min();
    constexpr qint64 kHigh32 = std::numeric_limits<qint32>::max();
    // This hand-over must come before the lock below, because Between takes the same non-recursive
    // mutex.
    if (a >= kLow32 && a <= kHigh32 && b >= kLow32 && b <= kHigh32)
        return Between(qint32(a), qint32(b));
    const qint64 low = a < b ? a : b;
    const qint64 high = a < b ? b : a;
    std::uniform_int_distribution<qint64> distribution(low, high - 1);
    std::lock_guard<std::mutex> lock(aMutex);
    return distribution(aEngine);
}

quint64 TRandomSource::Next64()
{
    std::lock_guard<std::mutex> lock(aMutex);
    return aEngine();
}
