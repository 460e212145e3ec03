#pragma once

#include <QtGlobal>
#include <mutex>
#include <random>

// The program's one random source, shared by the window's thread and a running job's thread.
// Seeded once per start from a high-resolution clock; every draw is uniform and takes a lock, so
// neither thread disturbs the other.
class TRandomSource
{
public:
    static TRandomSource &Shared();

    TRandomSource();
    explicit TRandomSource(quint64 seed);

    // A source in the same state as other: it draws what other would draw next.
    TRandomSource(const TRandomSource &other);
    TRandomSource &operator=(const TRandomSource &) = delete;

    void Seed(quint64 seed);

    // Uniform integer in [0, bound); bound >= 1.
    qint32 Below(qint32 bound);

    // The random size rule: uniform over [min(a, b), max(a, b)); equal bounds give that bound.
    qint32 Between(qint32 a, qint32 b);

    // The same rule for 64-bit bounds; bounds that fit in 32 bits draw exactly as Between.
    qint64 Between64(qint64 a, qint64 b);

    // 64 uniform bits.
    quint64 Next64();

private:
    mutable std::mutex aMutex;
    std::mt19937_64 aEngine;
};
