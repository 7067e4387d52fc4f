/*
 * Checks the ball drum through its two lists, lBolasRestantes for what can still be drawn and
 * lBolasSalidas for what is out, newest first. Most tests fill the drum with Iniciar, draw with
 * SacarBola and compare both lists, while a guest's drum skips the filling and gets its drawn list
 * whole through EstablecerBolasSalidas. ScriptedRandom hands out chosen positions and records each
 * range asked for, so an exact pick can be asserted. SeededRandom drives long runs where only
 * general rules are checked.
 */
#include "rules/Bingo.h"

#include "ScriptedRandom.h"
#include "rules/SeededRandom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

namespace {

// Both ends are included, hence the + 1: Ascending(1, 75) has 75 elements. A to below from - 1
// would make the size negative, and the cast would turn it into a huge one.
std::vector<int32_t> Ascending(int32_t from, int32_t to) {
    std::vector<int32_t> v(static_cast<size_t>(to - from + 1));
    std::iota(v.begin(), v.end(), from);
    return v;
}

} // namespace

TEST(Bingo, NewDrumIsEmptyWithNumMax75) {
    Bingo bingo;
    EXPECT_EQ(bingo.numMax, 75);
    EXPECT_TRUE(bingo.lBolasSalidas.empty());
    EXPECT_TRUE(bingo.lBolasRestantes.empty());
}

TEST(Bingo, NewDrumDrawsNothingAndHasNothingOut) {
    Bingo bingo;
    ScriptedRandom random;
    EXPECT_EQ(bingo.SacarBola(random), -1);
    EXPECT_TRUE(random.ranges.empty()) << "an empty drum must not consume a random number";
    EXPECT_TRUE(bingo.lBolasSalidas.empty());
    for (int32_t n = -2; n <= 77; ++n)
        EXPECT_FALSE(bingo.BolaSalida(n)) << n;
}

TEST(Bingo, IniciarFillsDrumInAscendingOrder) {
    Bingo bingo;
    bingo.Iniciar(75);
    EXPECT_EQ(bingo.numMax, 75);
    EXPECT_EQ(bingo.lBolasRestantes, Ascending(1, 75));
    EXPECT_TRUE(bingo.lBolasSalidas.empty());
}

TEST(Bingo, DrawTakesBallAtPickedPositionAndPutsItFirst) {
    Bingo bingo;
    bingo.Iniciar(75);
    // Scripted values are zero-based positions, not balls: position 5 of 1..75 is 6, position 5 of
    // what remains is 7, and position 72 is the last of 73.
    ScriptedRandom random({5, 5, 72});
    EXPECT_EQ(bingo.SacarBola(random), 6);
    EXPECT_EQ(bingo.SacarBola(random), 7);  // the drum closed up behind the 6
    EXPECT_EQ(bingo.SacarBola(random), 75); // last position of the 73 left
    EXPECT_EQ(bingo.lBolasSalidas, (std::vector<int32_t>{75, 7, 6}));

    std::vector<int32_t> restantes = Ascending(1, 74);
    restantes.erase(std::remove_if(restantes.begin(), restantes.end(), [](int32_t b) { return b == 6 || b == 7; }),
                    restantes.end());
    EXPECT_EQ(bingo.lBolasRestantes, restantes);

    // The upper bound is exclusive and equals the balls left, so it falls by one with each draw.
    const std::vector<std::pair<int32_t, int32_t>> expected{{0, 75}, {0, 74}, {0, 73}};
    EXPECT_EQ(random.ranges, expected);
}

TEST(Bingo, SeventyFiveDrawsGiveEveryBallOnceThenEmpty) {
    Bingo bingo;
    bingo.Iniciar(75);
    SeededRandom random(2024);
    std::vector<int32_t> order;
    for (int i = 0; i < 75; ++i) {
        const int32_t ball = bingo.SacarBola(random);
        ASSERT_GE(ball, 1);
        ASSERT_LE(ball, 75);
        order.push_back(ball);
        ASSERT_EQ(bingo.lBolasSalidas.front(), ball) << "newest ball first";
    }
    std::vector<int32_t> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, Ascending(1, 75));
    // Reversed draw order must equal the drawn list; the four-iterator form of std::equal also
    // fails on different lengths.
    EXPECT_TRUE(std::equal(order.rbegin(), order.rend(), bingo.lBolasSalidas.begin(), bingo.lBolasSalidas.end()));
    EXPECT_TRUE(bingo.lBolasRestantes.empty());

    const auto before = bingo.lBolasSalidas;
    EXPECT_EQ(bingo.SacarBola(random), -1);
    EXPECT_EQ(bingo.lBolasSalidas, before);
}

TEST(Bingo, BolaSalidaAnswersForDrawnBallsOnly) {
    Bingo bingo;
    bingo.Iniciar(75);
    // Positions 10 and 0 give balls 11 and 1, so one drawn ball sits at the low end and one inside
    // the range.
    ScriptedRandom random({10, 0});
    const int32_t a = bingo.SacarBola(random);
    const int32_t b = bingo.SacarBola(random);
    for (int32_t n = 1; n <= 75; ++n)
        EXPECT_EQ(bingo.BolaSalida(n), n == a || n == b) << n;
}

class BingoImpossibleBall : public ::testing::TestWithParam<int32_t> {};

// 0 is a card's free centre; it, negatives and numbers above the top ball are never out.
TEST_P(BingoImpossibleBall, IsNeverOutEvenAfterEveryDraw) {
    Bingo bingo;
    bingo.Iniciar(75);
    SeededRandom random(3);
    // The -1 of an empty drum ends the loop, so all 75 balls are out when the question is asked.
    while (bingo.SacarBola(random) != -1) {}
    EXPECT_FALSE(bingo.BolaSalida(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Numbers, BingoImpossibleBall, ::testing::Values(0, -1, -75, 76, 100, INT32_MAX, INT32_MIN));

TEST(Bingo, SecondIniciarStartsOver) {
    Bingo bingo;
    bingo.Iniciar(75);
    SeededRandom random(8);
    // Thirty draws leave balls in both lists, so a restart that reset only one of them would show.
    for (int i = 0; i < 30; ++i)
        bingo.SacarBola(random);
    bingo.Iniciar(75);
    EXPECT_TRUE(bingo.lBolasSalidas.empty());
    EXPECT_EQ(bingo.lBolasRestantes, Ascending(1, 75));
}

class BingoEmptyIniciar : public ::testing::TestWithParam<int32_t> {};

TEST_P(BingoEmptyIniciar, LeavesDrumEmpty) {
    Bingo bingo;
    bingo.Iniciar(75);
    ScriptedRandom random;
    // One ball is taken first so that both lists hold something for the second Iniciar to clear.
    bingo.SacarBola(random);
    bingo.Iniciar(GetParam());
    EXPECT_EQ(bingo.numMax, GetParam());
    EXPECT_TRUE(bingo.lBolasRestantes.empty());
    EXPECT_TRUE(bingo.lBolasSalidas.empty());
    EXPECT_EQ(bingo.SacarBola(random), -1);
}

INSTANTIATE_TEST_SUITE_P(NumMax, BingoEmptyIniciar, ::testing::Values(0, -1, -75));

TEST(Bingo, NoNumberRepeatsBetweenIniciarCalls) {
    for (uint64_t seed = 1; seed <= 20; ++seed) {
        Bingo bingo;
        bingo.Iniciar(75);
        SeededRandom random(seed);
        // Slots 0 to 75 let a ball number serve as its own index; the loop stops on -1 before that
        // could be cast to an index.
        std::vector<bool> seen(76, false);
        for (int32_t ball = bingo.SacarBola(random); ball != -1; ball = bingo.SacarBola(random)) {
            ASSERT_FALSE(seen[static_cast<size_t>(ball)]) << "ball " << ball << " twice, seed " << seed;
            seen[static_cast<size_t>(ball)] = true;
        }
    }
}

TEST(Bingo, SacarBolaWithoutGeneratorUsesSharedOne) {
    ScriptedRandom shared({74, 0});
    // Declared after shared, so it is destroyed before the generator it was given.
    SharedRandomScope scope(shared);
    Bingo bingo;
    bingo.Iniciar(75);
    EXPECT_EQ(bingo.SacarBola(), 75);
    EXPECT_EQ(bingo.SacarBola(), 1);
    EXPECT_EQ(shared.ranges.size(), 2u);
}

TEST(Bingo, EstablecerBolasSalidasKeepsOrderAndDrum) {
    Bingo bingo; // a guest's drum is never filled
    EXPECT_EQ(bingo.EstablecerBolasSalidas({42, 7, 75, 1}), 0);
    EXPECT_EQ(bingo.lBolasSalidas, (std::vector<int32_t>{42, 7, 75, 1}));
    EXPECT_TRUE(bingo.lBolasRestantes.empty());
    EXPECT_TRUE(bingo.BolaSalida(7));
    EXPECT_FALSE(bingo.BolaSalida(8));

    EXPECT_EQ(bingo.EstablecerBolasSalidas({3}), 0);
    EXPECT_EQ(bingo.lBolasSalidas, (std::vector<int32_t>{3}));
    EXPECT_FALSE(bingo.BolaSalida(42)) << "the list is replaced, not merged";
}

TEST(Bingo, EstablecerBolasSalidasLeavesOutImpossibleAndRepeatedBalls) {
    Bingo bingo;
    // The result counts the entries left out: 0, the second 12, -4, 76 and the second 30 make
    // five. The first 12 and the first 30 keep their places.
    EXPECT_EQ(bingo.EstablecerBolasSalidas({12, 0, 12, -4, 76, 30, 30, 9}), 5);
    EXPECT_EQ(bingo.lBolasSalidas, (std::vector<int32_t>{12, 30, 9}));
    EXPECT_FALSE(bingo.BolaSalida(0));
    EXPECT_FALSE(bingo.BolaSalida(76));
}
