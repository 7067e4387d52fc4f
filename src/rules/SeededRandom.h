#pragma once

#include "rules/IRandom.h"

#include <cstdint>
#include <random>

/// Deterministic generator for a seed, the same on every platform: the standard's
/// mt19937_64 sequence with range reduction done here rather than by the library's
/// distributions, whose output differs between standard libraries.
class SeededRandom final : public IRandom {
public:
    explicit SeededRandom(uint64_t seed) : m_engine(seed) {}

    int32_t Range(int32_t minIncl, int32_t maxExcl) override;
    float Value() override;

private:
    std::mt19937_64 m_engine;
};
