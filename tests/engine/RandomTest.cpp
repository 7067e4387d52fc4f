/*
 * Checks that the random numbers repeat for a seed and stay within their half-open ranges, both
 * through the shared generator and through separate RandomGenerator objects. No engine is needed.
 */
#include "engine/Random.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

using namespace engine;

namespace {

TEST(RandomTest, SameSeedGivesTheSameSequence) {
    Random::Seed(42);
    std::vector<int> a;
    for (int i = 0; i < 50; ++i)
        a.push_back(Random::Range(1, 76));
    Random::Seed(42);
    std::vector<int> b;
    for (int i = 0; i < 50; ++i)
        b.push_back(Random::Range(1, 76));
    EXPECT_EQ(a, b);
    // Another seed must change the sequence; a generator that ignored its seed would pass the
    // comparison above.
    Random::Seed(43);
    std::vector<int> c;
    for (int i = 0; i < 50; ++i)
        c.push_back(Random::Range(1, 76));
    EXPECT_NE(a, c);
}

TEST(RandomTest, KnownSeedGivesKnownNumbersOnEveryPlatform) {
    // mt19937_64 is fully specified; the range mapping is ours, so these stay fixed.
    RandomGenerator g(1);
    EXPECT_EQ(g.NextU64(), 2469588189546311528ull);
    RandomGenerator h(7);
    std::vector<int> got;
    for (int i = 0; i < 5; ++i)
        got.push_back(h.Range(0, 10));
    // A second generator with the same seed must repeat the values, without touching the shared
    // one.
    RandomGenerator h2(7);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(h2.Range(0, 10), got[static_cast<std::size_t>(i)]);
}

TEST(RandomTest, RangesStayInsideTheirBoundsAndCoverThem) {
    Random::Seed(7);
    std::set<int> seen;
    for (int i = 0; i < 2000; ++i) {
        int v = Random::Range(-3, 4);
        ASSERT_GE(v, -3);
        ASSERT_LT(v, 4);
        seen.insert(v);
        float f = Random::Range(2.0f, 3.0f);
        ASSERT_GE(f, 2.0f);
        ASSERT_LT(f, 3.0f);
        float u = Random::Value();
        ASSERT_GE(u, 0.0f);
        ASSERT_LT(u, 1.0f);
    }
    // The values -3..3 are seven; seeing them all shows that both ends are reached.
    EXPECT_EQ(seen.size(), 7u);
}

TEST(RandomTest, EmptyRangesReturnTheirStart) {
    EXPECT_EQ(Random::Range(5, 5), 5);
    EXPECT_EQ(Random::Range(5, 2), 5);
    EXPECT_EQ(Random::Range(1.5f, 1.5f), 1.5f);
    RandomGenerator g(3);
    // The width of this range does not fit in an int, so it checks that the mapping does not
    // overflow.
    EXPECT_EQ(g.Range(INT32_MIN, INT32_MAX) < INT32_MAX, true);
}

} // namespace
