/*
 * Checks the seeded generator through its two draws, Range and Value. A draw sequence has to
 * follow from the seed alone, Range has to stay between its bounds and spread evenly over them,
 * and Value has to cover the unit interval without reaching 1. Each test builds its own generator
 * from a fixed seed, so a failure repeats on the next run.
 */
#include "rules/SeededRandom.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <vector>

namespace {

std::vector<int32_t> Sequence(uint64_t seed, int count) {
    SeededRandom random(seed);
    std::vector<int32_t> values;
    for (int i = 0; i < count; ++i)
        values.push_back(random.Range(0, 1000));
    return values;
}

} // namespace

TEST(SeededRandom, SameSeedGivesSameSequence) { EXPECT_EQ(Sequence(42, 100), Sequence(42, 100)); }

TEST(SeededRandom, DifferentSeedsGiveDifferentSequences) { EXPECT_NE(Sequence(1, 100), Sequence(2, 100)); }

struct RangeCase {
    int32_t minIncl;
    int32_t maxExcl;
};

class SeededRandomRange : public ::testing::TestWithParam<RangeCase> {};

TEST_P(SeededRandomRange, StaysInHalfOpenRange) {
    const auto [minIncl, maxExcl] = GetParam();
    SeededRandom random(123);
    for (int i = 0; i < 5000; ++i) {
        const int32_t v = random.Range(minIncl, maxExcl);
        ASSERT_GE(v, minIncl);
        ASSERT_LT(v, maxExcl);
    }
}

// The widest case spans 2^32 - 1 values, more than an int32_t can count, so a width worked out in
// 32 signed bits would overflow. The last case leaves one possible value, right below the type's
// maximum.
INSTANTIATE_TEST_SUITE_P(
    Ranges, SeededRandomRange,
    ::testing::Values(RangeCase{0, 1}, RangeCase{0, 2}, RangeCase{0, 75}, RangeCase{-10, -3}, RangeCase{-5, 5},
                      RangeCase{std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()},
                      RangeCase{std::numeric_limits<int32_t>::max() - 1, std::numeric_limits<int32_t>::max()}));

TEST(SeededRandom, EmptyRangeGivesItsLowEnd) {
    SeededRandom random(5);
    EXPECT_EQ(random.Range(3, 3), 3);
    EXPECT_EQ(random.Range(9, 2), 9);
}

TEST(SeededRandom, RangeReachesBothEndsEvenly) {
    SeededRandom random(99);
    std::map<int32_t, int> counts;
    constexpr int kDraws = 50000;
    for (int i = 0; i < kDraws; ++i)
        ++counts[random.Range(0, 5)];
    // Values enter the map only when drawn, so five keys mean no value of 0 to 4 was missed.
    ASSERT_EQ(counts.size(), 5u);
    for (const auto& [value, count] : counts) {
        // An even share is 50000 / 5 = 10000, so each count must lie strictly between 9000 and
        // 11000.
        EXPECT_GT(count, kDraws / 5 * 9 / 10) << value;
        EXPECT_LT(count, kDraws / 5 * 11 / 10) << value;
    }
}

TEST(SeededRandom, ValueStaysInUnitInterval) {
    SeededRandom random(11);
    float lowest = 1.0f;
    float highest = 0.0f;
    for (int i = 0; i < 100000; ++i) {
        const float v = random.Value();
        ASSERT_GE(v, 0.0f);
        ASSERT_LT(v, 1.0f);
        lowest = std::min(lowest, v);
        highest = std::max(highest, v);
    }
    EXPECT_LT(lowest, 0.01f);
    EXPECT_GT(highest, 0.99f);
}
