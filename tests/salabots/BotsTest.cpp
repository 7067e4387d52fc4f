// The bots: their look chances by level, their prizes and how they share the table with the
// player.

#include "SalaFixture.h"

#include "rules/SeededRandom.h"
#include "table/Ctrl_BotGame.h"
#include "table/Ctrl_Carton.h"

#include <map>

namespace {

using salatest::SalaTest;

/// Hands out 0, 1, …, 99 in turn: every draw of a look exactly once per hundred.
class Secuencia final : public IRandom {
public:
    int32_t Range(int32_t minIncl, int32_t maxExcl) override {
        const int32_t v = minIncl + m_n % (maxExcl - minIncl);
        ++m_n;
        return v;
    }
    float Value() override { return 0.0f; }

private:
    int32_t m_n = 0;
};

struct CasoNivel {
    int nivel;
    int miradasPorCien;
};

class NivelBot : public ::testing::TestWithParam<CasoNivel> {};

TEST_P(NivelBot, LooksWithChanceFiveTimesLevelPlusOneInAHundred) {
    const CasoNivel caso = GetParam();
    Ctrl_BotGame bot;
    bot.IniciarBot(std::make_shared<DatosBot>(DatosBot{"Misu", "pictures/bot_1.png", caso.nivel}));
    EXPECT_FLOAT_EQ(bot.pComprobar, 5.0f * static_cast<float>(caso.nivel));

    Secuencia todos;
    int miradas = 0;
    for (int i = 0; i < 100; ++i)
        miradas += bot.DecideMirar(todos) ? 1 : 0;
    EXPECT_EQ(miradas, caso.miradasPorCien);

    SeededRandom semilla(static_cast<uint64_t>(caso.nivel) * 977u);
    constexpr int kTiradas = 20000;
    int vistas = 0;
    for (int i = 0; i < kTiradas; ++i)
        vistas += bot.DecideMirar(semilla) ? 1 : 0;
    EXPECT_NEAR(static_cast<double>(vistas) / kTiradas, caso.miradasPorCien / 100.0, 0.015);
}

INSTANTIATE_TEST_SUITE_P(Niveles, NivelBot,
                         ::testing::Values(CasoNivel{1, 6}, CasoNivel{10, 51}, CasoNivel{19, 96}, CasoNivel{20, 100},
                                           CasoNivel{35, 100}),
                         [](const auto& info) { return "Level" + std::to_string(info.param.nivel); });

TEST(BotGame, SetUpMakesOneCardAndAnEmptyPrizeList) {
    Ctrl_BotGame bot;
    bot.lPremios = {ePremio::line};
    auto datos = std::make_shared<DatosBot>(DatosBot{"Bruno", "pictures/bot_2.png", 7});
    bot.IniciarBot(datos);
    EXPECT_EQ(bot.datosBot, datos);
    ASSERT_EQ(bot.lCartones.size(), 1u);
    EXPECT_EQ(bot.lCartones[0].mNumeros[2][2], 0); // a real card: free centre
    EXPECT_EQ(bot.nivel, 7);
    EXPECT_TRUE(bot.lPremios.empty());
}

// ---------------------------------------------------------------- at the table

class BotsEnMesa : public SalaTest {
protected:
    /// A solo table with `n` bots of level 20 (they always look), every card the same fixed one.
    void Empezar(int n) {
        intervaloBolas = 600.0f; // no ball is drawn by the loop during the test
        preparar = [n](GameManager& g) {
            g.tipoPartida = eTipo_partida::solo;
            g.numCartones = 1;
            for (int i = 0; i < n; ++i)
                g.lBotsPartidaAct.push_back(std::make_shared<DatosBot>(
                    DatosBot{"Bot" + std::to_string(i + 1), "pictures/bot_" + std::to_string(i + 1) + ".png", 20}));
        };
        Abrir("Juego2");
        Correr(2.0); // the card views are shown one every 0.3 s
        ASSERT_EQ(mesa->model.lBots.size(), static_cast<size_t>(n));
        for (auto& bot : mesa->model.lBots)
            bot->lCartones = {CartonFijo()};
        mesa->views.lCartones.at(0)->carton = CartonFijo();
    }
    std::vector<nlohmann::json> PremiosDe(const std::string& ganador) const {
        std::vector<nlohmann::json> out;
        for (auto& e : Eventos("prize"))
            if (e["winner"] == ganador)
                out.push_back(e);
        return out;
    }
};

TEST_F(BotsEnMesa, TwoBotsOnTheSamePrizeOnTheSameBallGiveItToTheFirst) {
    Empezar(2);
    Sacar({1, 16, 31, 46, 61}); // top row
    mesa->ComprobarPremiosBots();
    EXPECT_EQ(PremiosDe("bot:Bot1").size(), 1u);
    EXPECT_TRUE(PremiosDe("bot:Bot2").empty());
    EXPECT_EQ(std::count(mesa->model.lPremiosDisponibles.begin(), mesa->model.lPremiosDisponibles.end(), ePremio::line),
              0);
    Correr(0.1);
    EXPECT_EQ(mesa->model.lBots[0]->lPremios, std::vector<ePremio>{ePremio::line});
    EXPECT_TRUE(mesa->model.lBots[1]->lPremios.empty());
}

TEST_F(BotsEnMesa, LineAndColumnOnOneBallShowTwoBannersThreeAndAHalfSecondsApart) {
    Empezar(1);
    Sacar({1, 16, 31, 46, 61, 2, 3, 4, 5}); // top row and first column
    const double t0 = Ahora();
    mesa->ComprobarPremiosBots();
    Correr(5.0);
    auto banners = Eventos("banner");
    ASSERT_EQ(banners.size(), 2u);
    EXPECT_EQ(banners[0]["prize"], "line");
    EXPECT_EQ(banners[1]["prize"], "column");
    EXPECT_NEAR(banners[0]["t"].get<double>() - t0, 0.0, 0.05);
    EXPECT_NEAR(banners[1]["t"].get<double>() - t0, 3.5, 0.05);
    EXPECT_EQ(mesa->model.lBots[0]->lPremios, (std::vector<ePremio>{ePremio::line, ePremio::column}));
}

TEST_F(BotsEnMesa, ThePlayerClaimingBeforeTheBotsCheckKeepsThePrize) {
    Empezar(3);
    // The ball that completes the row, and the bots' check it starts (2 or 3 s later).
    Sacar({1, 16, 31, 46, 61});
    mesa->StartRoutine(mesa->EsperarComprobarBots());
    Correr(1.0);
    mesa->ClickBingo();
    Correr(3.0); // past the bots' check
    EXPECT_EQ(mesa->model.lPremiosGanadosPlayer, std::vector<ePremio>{ePremio::line});
    for (auto& bot : mesa->model.lBots)
        EXPECT_TRUE(bot->lPremios.empty());
    EXPECT_EQ(Eventos("prize").size(), 1u);
}

TEST_F(BotsEnMesa, ABotThatDoesNotLookKeepsItsPatternForALaterBall) {
    Empezar(1);
    mesa->model.lBots[0]->pComprobar = -1.0f; // never looks
    Sacar({1, 16, 31, 46, 61});
    mesa->ComprobarPremiosBots();
    EXPECT_TRUE(Eventos("prize").empty());
    mesa->model.lBots[0]->pComprobar = 100.0f;
    mesa->ComprobarPremiosBots();
    EXPECT_EQ(PremiosDe("bot:Bot1").size(), 1u);
}

TEST_F(BotsEnMesa, ABotsFullCardEndsTheGameAfterItsBanner) {
    Empezar(1);
    std::vector<int> todos;
    for (int f = 0; f < 5; ++f)
        for (int c = 0; c < 5; ++c)
            if (!(f == 2 && c == 2))
                todos.push_back(15 * c + 1 + f);
    Sacar(todos);
    mesa->ComprobarPremiosBots();
    // Every prize at once: six banners 3.5 s apart, the results 0.7 s after the last.
    Correr(6 * 3.5);
    EXPECT_EQ(mesa->model.lBots[0]->lPremios.size(), 6u);
    EXPECT_TRUE(mesa->model.terminado);
    ASSERT_EQ(Eventos("game_end").size(), 1u);
    EXPECT_NEAR(Eventos("game_end")[0]["t"].get<double>() - Eventos("banner").back()["t"].get<double>(), 0.7, 0.05);
}

} // namespace
