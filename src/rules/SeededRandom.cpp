#include "rules/SeededRandom.h"

int32_t SeededRandom::Range(int32_t minIncl, int32_t maxExcl) {
    if (maxExcl <= minIncl)
        return minIncl;
    const uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(maxExcl) - minIncl);
    // Reject the low values that would make some results more likely than others.
    const uint64_t threshold = (0 - span) % span;
    uint64_t x = m_engine();
    while (x < threshold)
        x = m_engine();
    return static_cast<int32_t>(static_cast<int64_t>(minIncl) + static_cast<int64_t>(x % span));
}

float SeededRandom::Value() {
    // 24 high bits fill a float's mantissa exactly, so the result stays below 1.
    return static_cast<float>(m_engine() >> 40) * 0x1.0p-24f;
}
