/*
 * Maps raw 64-bit draws to ranges with its own arithmetic. The static functions forward to one
 * shared generator, which seeds itself from the system unless Seed ran first.
 */
#include "engine/Random.h"

#include <mutex>

namespace engine {

int RandomGenerator::Range(int minIncl, int maxExcl) {
    if (maxExcl <= minIncl)
        return minIncl;
    // Rejection sampling keeps the result unbiased and identical on every standard library.
    const std::uint64_t span = static_cast<std::uint64_t>(static_cast<std::int64_t>(maxExcl) - minIncl);
    // The largest multiple of span that fits, so each remainder is equally likely. For span 10 the
    // limit ends in 610, and draws ending in 610 to 615 are redrawn.
    const std::uint64_t limit = UINT64_MAX - (UINT64_MAX % span);
    std::uint64_t r;
    do {
        r = m_engine();
    } while (r >= limit);
    return static_cast<int>(static_cast<std::int64_t>(minIncl) + static_cast<std::int64_t>(r % span));
}

// Keeps the top 53 bits, as many as a double holds exactly, and divides by 2^53, so 1 is never
// reached.
double RandomGenerator::Value() { return static_cast<double>(m_engine() >> 11) * (1.0 / 9007199254740992.0); }

float RandomGenerator::Range(float min, float max) {
    // Written as a negation so that a NaN bound also returns min.
    if (!(max > min))
        return min;
    float v = min + (max - min) * static_cast<float>(Value());
    return v < max ? v : min; // rounding to float may reach max
}

namespace {
bool g_seeded = false;
}

RandomGenerator& Random::Shared() {
    static RandomGenerator generator;
    if (!g_seeded) {
        std::random_device device;
        generator.Seed((static_cast<std::uint64_t>(device()) << 32) ^ device());
        g_seeded = true;
    }
    return generator;
}

void Random::Seed(std::uint64_t seed) {
    // Set before calling Shared(), which would otherwise draw a system seed first.
    g_seeded = true;
    Shared().Seed(seed);
}

int Random::Range(int minIncl, int maxExcl) { return Shared().Range(minIncl, maxExcl); }
float Random::Range(float min, float max) { return Shared().Range(min, max); }
// 24 bits fit a float exactly. Narrowing the double from Value() could round up to 1.
float Random::Value() { return static_cast<float>(Shared().NextU64() >> 40) * (1.0f / 16777216.0f); }

} // namespace engine
