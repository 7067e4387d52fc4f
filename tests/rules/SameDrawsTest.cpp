// The draws of one seed, pinned: the desktop game and the browser game (whose C++ library is
// another one, with 32-bit sizes) must draw the same balls and make the same cards from a room's
// seed. The values are what the desktop build draws; this file runs in both builds' suites
// (rules_tests and the web build's web_tests), so a drift on either side fails there.

#include "rules/Bingo.h"
#include "rules/Carton.h"
#include "rules/SeededRandom.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

TEST(SameDraws, OneSeedDrawsTheSameBallsCardAndFractionsEverywhere) {
    SeededRandom random(20261225);
    Bingo drum;
    drum.Iniciar(75);
    std::vector<int32_t> balls;
    for (int i = 0; i < 75; ++i)
        balls.push_back(drum.SacarBola(random));
    const std::vector<int32_t> expectedBalls{14, 41, 7,  9,  66, 48, 4,  52, 47, 75, 10, 17, 36, 64, 25, 22, 51, 68, 61,
                                             6,  57, 35, 60, 62, 29, 72, 11, 53, 49, 59, 31, 32, 2,  16, 65, 20, 55, 15,
                                             71, 58, 28, 40, 1,  13, 39, 67, 8,  21, 26, 3,  73, 33, 27, 45, 24, 70, 5,
                                             74, 44, 42, 38, 23, 43, 12, 37, 50, 30, 34, 46, 18, 54, 63, 19, 69, 56};
    EXPECT_EQ(balls, expectedBalls);
    EXPECT_EQ(drum.SacarBola(random), -1);

    Carton card;
    card.IniciarAmericanoAleatorio(random);
    const std::array<std::array<int32_t, 5>, 5> expectedCard{
        {{12, 23, 37, 46, 74}, {9, 17, 41, 59, 66}, {5, 19, 0, 49, 68}, {14, 21, 43, 58, 65}, {13, 20, 33, 56, 75}}};
    EXPECT_EQ(card.mNumeros, expectedCard);

    SeededRandom fractions(7);
    EXPECT_EQ(fractions.Value(), 0.754385293f);
    EXPECT_EQ(fractions.Value(), 0.949301183f);
}
