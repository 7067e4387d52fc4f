#pragma once
// Random: the process-wide seeded generator (std::mt19937_64 with portable range mapping, so a
// seed gives the same numbers on every platform).

#include <cstdint>
#include <random>

namespace engine {

/// A seedable generator; Random uses one shared instance.
class RandomGenerator {
public:
    explicit RandomGenerator(std::uint64_t seed = 0x5EED) : m_engine(seed) {}
    void Seed(std::uint64_t seed) { m_engine.seed(seed); }
    std::uint64_t NextU64() { return m_engine(); }
    /// Uniform in [minIncl, maxExcl); minIncl when the range is empty.
    int Range(int minIncl, int maxExcl);
    /// Uniform in [min, max); min when max <= min.
    float Range(float min, float max);
    /// Uniform in [0, 1).
    double Value();

private:
    std::mt19937_64 m_engine;
};

struct Random {
    static void Seed(std::uint64_t seed);
    static int Range(int minIncl, int maxExcl);
    static float Range(float min, float max);
    static float Value();
    /// The shared generator (seeded from the system at first use unless Seed was called).
    static RandomGenerator& Shared();
};

} // namespace engine
