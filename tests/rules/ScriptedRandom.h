#pragma once

#include "rules/IRandom.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

// Answers a fixed list of picks, then the low end of each range, and records every range
// asked for, so a test can follow the exact sequence of draws.
class ScriptedRandom final : public IRandom {
public:
    explicit ScriptedRandom(std::vector<int32_t> picks = {}) : m_picks(std::move(picks)) {}

    int32_t Range(int32_t minIncl, int32_t maxExcl) override {
        ranges.emplace_back(minIncl, maxExcl);
        if (m_next < m_picks.size())
            return m_picks[m_next++];
        return minIncl;
    }
    float Value() override { return 0.5f; }

    std::vector<std::pair<int32_t, int32_t>> ranges;

private:
    std::vector<int32_t> m_picks;
    std::size_t m_next = 0;
};

// Installs a generator as the shared one for the life of a test.
class SharedRandomScope {
public:
    explicit SharedRandomScope(IRandom& generator) { IRandom::SetShared(&generator); }
    ~SharedRandomScope() { IRandom::SetShared(nullptr); }
    SharedRandomScope(const SharedRandomScope&) = delete;
    SharedRandomScope& operator=(const SharedRandomScope&) = delete;
};
