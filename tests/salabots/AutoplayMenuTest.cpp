// Autoplay from the menu: whole games through the menu, the bots room, the table and the
// results, as a person would tap them, with the wallet traced along the way.

#include "app/Autoplay.h"
#include "app/SceneRegistry.h"
#include "engine/Assets.h"
#include "engine/DataDir.h"
#include "engine/EncryptedPrefs.h"
#include "engine/Engine.h"
#include "engine/HeadlessClock.h"
#include "engine/PlayerPrefs.h"
#include "engine/Random.h"
#include "engine/SceneManager.h"
#include "engine/Trace.h"
#include "services/EventManager.h"
#include "shell/Escenas.h"
#include "support/EscenasPrueba.h"
#include "table/EscenaJuego.h"
#include "table/salabots/EscenaSalaBots.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <random>

namespace {

// The parsed trace of one run, in the order it was written. The engine is gone by the time a test
// looks, so every check reads these lines.
struct Partida {
    std::vector<nlohmann::json> lineas;
    std::vector<nlohmann::json> Eventos(const std::string& ev) const {
        std::vector<nlohmann::json> out;
        for (const auto& j : lineas)
            if (j.value("ev", "") == ev)
                out.push_back(j);
        return out;
    }
};

/// Runs the game from its first scene with the autoplay driver until it quits.
Partida Jugar(AutoplayConfig cfg, uint64_t seed) {
    // Two random numbers in the folder name keep the runs apart, including the two that one test
    // makes with the same seed.
    std::random_device rd;
    const auto root =
        std::filesystem::temp_directory_path() / ("bingo_automenu_" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(root / "data");
    std::filesystem::create_directories(root / "assets/content");
    std::filesystem::copy_file(std::filesystem::path(BINGO_SOURCE_DIR) / "assets/content/bots.json",
                               root / "assets/content/bots.json");
    // The folders and the shared preferences belong to the process, not to an engine. They are set
    // afresh here and cleared again after the run, so that a wallet left by one game does not
    // become the start of the next.
    engine::SetDataDir(root / "data");
    engine::Assets::SetRoot(root / "assets");
    engine::PlayerPrefs::ResetShared();
    engine::EncryptedPrefs::CloseShared();
    const std::string trace = (root / "trace.jsonl").string();
    engine::Trace::Open(trace);
    {
        // The inner block destroys the engine and its helpers before the trace is closed, and the
        // trace is closed before it is read back.
        engine::Engine eng;
        engine::HeadlessClock clock(eng);
        Brevant::EventManager eventos;
        engine::Random::Seed(seed);
        // Connected before the first LoadScene, otherwise "Splash" would be missing from the
        // traced scenes. The connection is held in a variable until the block ends.
        auto traza = eng.Scenes().activeSceneChanged.Connect([](engine::Scene&, engine::Scene& next) {
            engine::Trace::Emit("scene", {{"name", next.Name()}});
        });
        eng.Scenes().Register("SalaBots", ConstruirEscenaSalaBots);
        eng.Scenes().Register("Juego2", [](engine::Scene& s) { app::BuildTableWithResults(s.Root()); });
        testsupport::RegistrarEscenasPrueba(eng.Scenes());
        eng.Scenes().LoadScene(Escenas::kInicial);
        // The driver hangs on the root of the active scene, so a scene has to be loaded first.
        Autoplay::Crear(eng.Scenes().ActiveScene().Root(), cfg);
        // The limit of 60 * 60 * 60 = 216000 ends a run in which nobody asks to quit.
        clock.RunUntil([&] { return eng.QuitRequested(); }, 60 * 60 * 60);
    }
    engine::Trace::Close();
    Partida p;
    std::ifstream in(trace);
    for (std::string l; std::getline(in, l);) {
        // With exceptions turned off, a line that is not valid JSON comes back as discarded and is
        // skipped.
        auto j = nlohmann::json::parse(l, nullptr, false);
        if (!j.is_discarded())
            p.lineas.push_back(j);
    }
    engine::PlayerPrefs::ResetShared();
    engine::EncryptedPrefs::CloseShared();
    engine::SetDataDir({});
    engine::Assets::SetRoot({});
    // With an error code, a folder that cannot be removed does not throw and fail the test.
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return p;
}

// The card balance carried by each wallet event, in trace order; the first entry is the starting
// balance.
std::vector<int> Cartera(const Partida& p) {
    std::vector<int> v;
    for (auto& e : p.Eventos("wallet"))
        v.push_back(e["cards"].get<int>());
    return v;
}

TEST(AutoplayMenu, TwoGamesWithBotsGoThroughEveryScreenAndTheWalletAddsUp) {
    AutoplayConfig cfg;
    cfg.desdeMenu = true;
    cfg.partidas = 2;
    cfg.cartones = 2;
    cfg.bots = 3;
    cfg.velocidad = 2.0f;
    const Partida p = Jugar(cfg, 1);

    ASSERT_EQ(p.Eventos("autoplay_end").size(), 1u);
    EXPECT_EQ(p.Eventos("autoplay_end")[0]["reason"], "games played");
    std::vector<std::string> escenas;
    for (auto& e : p.Eventos("scene"))
        escenas.push_back(e["name"]);
    // "Splash" comes once only: the second game starts again from the menu and passes through the
    // bots room as the first did.
    EXPECT_EQ(escenas,
              (std::vector<std::string>{"Splash", "Menu", "SalaBots", "Juego2", "Menu", "SalaBots", "Juego2"}));
    for (auto& a : p.Eventos("autoplay")) {
        EXPECT_EQ(a["cards"], 2);
        EXPECT_EQ(a["bots"], 3);
    }
    EXPECT_EQ(p.Eventos("table_start").size(), 2u);
    for (auto& t : p.Eventos("table_start"))
        EXPECT_EQ(t["bots"], 3);

    // 5, then each game: − 2 at the table, + the cards won on the results screen.
    const auto fines = p.Eventos("game_end");
    ASSERT_EQ(fines.size(), 2u);
    // The expected balances are built from the trace itself. If the first game won 3 cards and the
    // second none, they would be 5, 3, 6, 4: a game without a win adds no entry for the results
    // screen.
    std::vector<int> esperado{5};
    for (auto& f : fines) {
        esperado.push_back(esperado.back() - 2);
        if (f["cards_won"].get<int>() > 0)
            esperado.push_back(esperado.back() + f["cards_won"].get<int>());
    }
    EXPECT_EQ(Cartera(p), esperado);
}

TEST(AutoplayMenu, ZeroBotsFromTheMenuPlaysTheSinglePlayerGame) {
    AutoplayConfig cfg;
    cfg.desdeMenu = true;
    cfg.partidas = 1;
    cfg.cartones = 1;
    cfg.bots = 0;
    cfg.velocidad = 2.0f;
    const Partida p = Jugar(cfg, 4);
    ASSERT_EQ(p.Eventos("table_start").size(), 1u);
    EXPECT_EQ(p.Eventos("table_start")[0]["bots"], 0);
    EXPECT_EQ(p.Eventos("table_start")[0]["balls"], 50);
    EXPECT_EQ(p.Eventos("ball").size(), 50u);
    EXPECT_EQ(p.Eventos("autoplay_end")[0]["reason"], "games played");
    // Entry 0 is the starting 5, and entry 1 is what remains after paying for one card. at()
    // throws if that payment was never traced.
    EXPECT_EQ(Cartera(p).at(1), 4);
}

TEST(AutoplayMenu, TheSameSeedPlaysTheSameGames) {
    AutoplayConfig cfg;
    cfg.desdeMenu = true;
    cfg.cartones = 1;
    cfg.bots = 2;
    cfg.velocidad = 2.0f;
    const Partida a = Jugar(cfg, 9);
    const Partida b = Jugar(cfg, 9);
    // Whole event objects are compared, so every traced field has to agree, not just the ball or
    // the prize.
    EXPECT_EQ(a.Eventos("ball"), b.Eventos("ball"));
    EXPECT_EQ(a.Eventos("prize"), b.Eventos("prize"));
}

} // namespace
