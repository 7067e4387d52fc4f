/*
 * Checks how a card gets its numbers: each column draws five times from its own fifteen
 * candidates, and each pick leaves the list. Scripted positions make the resulting cells
 * predictable, and the recorded ranges show how many candidates were left at each draw. The centre
 * cell still uses up a draw, but its number is thrown away and 0 stays there.
 */
#include "rules/Carton.h"

#include "ScriptedRandom.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

// mNumeros is indexed row first, so a column has to be gathered one row at a time.
std::array<int32_t, 5> Column(const Carton& carton, int c) {
    std::array<int32_t, 5> v{};
    for (int r = 0; r < 5; ++r)
        v[static_cast<size_t>(r)] = carton.mNumeros[static_cast<size_t>(r)][static_cast<size_t>(c)];
    return v;
}

} // namespace

TEST(CartonGeneration, NewCardHoldsNoNumbers) {
    Carton carton;
    EXPECT_FALSE(carton.EstaGenerado());
    for (const auto& row : carton.mNumeros)
        for (int32_t n : row)
            EXPECT_EQ(n, 0);
}

TEST(CartonGeneration, AlwaysFirstCandidateGivesLowestNumbersWithFreeCentre) {
    Carton carton;
    ScriptedRandom random; // every pick is 0
    carton.IniciarAmericanoAleatorio(random);
    EXPECT_EQ(Column(carton, 0), (std::array<int32_t, 5>{1, 2, 3, 4, 5}));
    EXPECT_EQ(Column(carton, 1), (std::array<int32_t, 5>{16, 17, 18, 19, 20}));
    // The discarded pick still removes 33 from the candidates, which is why row 3 gets 34.
    EXPECT_EQ(Column(carton, 2), (std::array<int32_t, 5>{31, 32, 0, 34, 35})) << "third pick of column 2 is discarded";
    EXPECT_EQ(Column(carton, 3), (std::array<int32_t, 5>{46, 47, 48, 49, 50}));
    EXPECT_EQ(Column(carton, 4), (std::array<int32_t, 5>{61, 62, 63, 64, 65}));
    EXPECT_TRUE(carton.EstaGenerado());
}

TEST(CartonGeneration, TwentyFiveDrawsFromShrinkingCandidateLists) {
    Carton carton;
    ScriptedRandom random;
    carton.IniciarAmericanoAleatorio(random);
    // Each column starts again at 15 candidates and ends at 11, which makes 25 ranges with the
    // centre's discarded pick included.
    std::vector<std::pair<int32_t, int32_t>> expected;
    for (int c = 0; c < 5; ++c)
        for (int k = 0; k < 5; ++k)
            expected.emplace_back(0, 15 - k);
    EXPECT_EQ(random.ranges, expected);
}

TEST(CartonGeneration, PicksGoToRowsInPickOrderUnsorted) {
    Carton carton;
    // 1..15: pick 14 -> 15; 1..14: pick 0 -> 1; 2..14: pick 0 -> 2; 3..14: pick 11 -> 14; 3..13: pick 5 -> 8.
    ScriptedRandom random({14, 0, 0, 11, 5});
    carton.ColumanaAmericanaAleatoria(0, random);
    EXPECT_EQ(Column(carton, 0), (std::array<int32_t, 5>{15, 1, 2, 14, 8}));
    for (int c = 1; c < 5; ++c)
        EXPECT_EQ(Column(carton, c), (std::array<int32_t, 5>{0, 0, 0, 0, 0})) << "column " << c << " untouched";
}

TEST(CartonGeneration, CentreColumnDiscardsItsThirdPick) {
    Carton carton;
    ScriptedRandom random({14, 13, 12, 11, 10}); // always the last candidate: 45, 44, 43, 42, 41
    carton.ColumanaAmericanaAleatoria(2, random);
    EXPECT_EQ(Column(carton, 2), (std::array<int32_t, 5>{45, 44, 0, 42, 41}));
}

TEST(CartonGeneration, IniciarReplacesThePreviousCard) {
    Carton carton;
    // Picking the last candidate each time fills column 4 with 75, 74, 73, 72, 71, so no cell
    // there could pass for the second card's 61 to 65.
    ScriptedRandom last(
        {14, 13, 12, 11, 10, 14, 13, 12, 11, 10, 14, 13, 12, 11, 10, 14, 13, 12, 11, 10, 14, 13, 12, 11, 10});
    carton.IniciarAmericanoAleatorio(last);
    ScriptedRandom first;
    carton.IniciarAmericanoAleatorio(first);
    EXPECT_EQ(Column(carton, 4), (std::array<int32_t, 5>{61, 62, 63, 64, 65}));
}

TEST(CartonGeneration, WithoutGeneratorUsesSharedOne) {
    // Position 1 of 1..15 is the number 2, which proves that the first draw came from this script.
    ScriptedRandom shared({1});
    SharedRandomScope scope(shared);
    Carton carton;
    carton.IniciarAmericanoAleatorio();
    EXPECT_EQ(shared.ranges.size(), 25u);
    EXPECT_EQ(carton.mNumeros[0][0], 2);
}
