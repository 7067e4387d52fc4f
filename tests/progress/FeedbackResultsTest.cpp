// The results' breakdown of the cards won: what the prizes pay and the first-prize bonus, so the
// figures add up for the player.

#include "progress/Ctrl_FinPartida.h"

#include <gtest/gtest.h>

namespace {

GameResult Resultado(std::vector<ePremio> premios) {
    GameResult r;
    r.aPremiosCartones = {1, 1, 1, 1, 2, 4};
    r.lPremiosGanadosPlayer = std::move(premios);
    return r;
}

TEST(CardsBreakdown, SplitsTheCardsWonIntoPrizesAndTheFirstPrizeBonus) {
    struct Caso {
        const char* nombre;
        std::vector<ePremio> premios;
        int32_t ganados;
        std::string texto;
    };
    const std::vector<Caso> casos = {
        {"nothing won", {}, 0, ""},
        {"one prize, the first of the game", {ePremio::line}, 4, "Prizes 1 + first-prize bonus 3"},
        {"two prizes of the first claim", {ePremio::line, ePremio::column}, 8, "Prizes 2 + first-prize bonus 6"},
        {"outline and full card, no bonus", {ePremio::outline, ePremio::bingo}, 6, "Prizes 6 + first-prize bonus 0"},
        // A room that pays less than the table (or a damaged figure) never shows a negative bonus.
        {"less than the table says", {ePremio::bingo}, 3, "Prizes 3 + first-prize bonus 0"},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(Ctrl_FinPartida::CardsBreakdown(Resultado(c.premios), c.ganados), c.texto) << c.nombre;
}

} // namespace
