// Whole headless games played by the autoplay driver on the real table scene, in each mode.

#include "app/Autoplay.h"
#include "app/SceneRegistry.h"
#include "engine/Assets.h"
#include "engine/DataDir.h"
#include "engine/EncryptedPrefs.h"
#include "engine/Engine.h"
#include "engine/HeadlessClock.h"
#include "engine/Node.h"
#include "engine/PlayerPrefs.h"
#include "engine/Random.h"
#include "engine/SceneManager.h"
#include "engine/Trace.h"
#include "progress/Ctrl_FinPartida.h"
#include "services/EventManager.h"
#include "shell/GameManager.h"
#include "table/Ctrl_Bingo.h"
#include "table/EscenaJuego.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>

namespace {

// Plays whole games without a window, from the menu to the driver's quit, and judges them only by
// the trace they leave. Jugar prepares a throwaway folder, runs the engine on it and returns the
// trace lines in a Partida; Eventos parses those lines again on each call and keeps the events of
// one name. The tests then check balls, prizes, results and the reason for the end. Data folder,
// asset root, preferences and trace are set through static calls, so one game must finish and
// clean up before the next begins.
struct Partida {
    std::vector<std::string> lineas;
    std::vector<nlohmann::json> Eventos(const std::string& ev) const {
        std::vector<nlohmann::json> out;
        for (const auto& l : lineas) {
            // With exceptions off, a line that is not valid JSON gives a discarded value and is
            // skipped instead of ending the test.
            auto j = nlohmann::json::parse(l, nullptr, false);
            if (!j.is_discarded() && j.value("ev", "") == ev)
                out.push_back(j);
        }
        return out;
    }
};

/// Plays one game from the menu to the autoplay's quit on a fresh data folder.
Partida Jugar(AutoplayConfig cfg, uint64_t seed) {
    // The folder name comes from the system's random source, not from the game seed, so two games
    // with the same seed still get different folders.
    std::random_device rd;
    const auto root =
        std::filesystem::temp_directory_path() / ("bingo_auto_" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(root / "data");
    std::filesystem::create_directories(root / "assets");
    engine::SetDataDir(root / "data");
    engine::Assets::SetRoot(root / "assets");
    engine::PlayerPrefs::ResetShared();
    engine::EncryptedPrefs::CloseShared();
    const std::string trace = (root / "trace.jsonl").string();
    engine::Trace::Open(trace);
    {
        engine::Engine eng;
        engine::HeadlessClock clock(eng);
        Brevant::EventManager eventos;
        // Seeded before the first scene loads, so that nothing in the scenes can draw a number
        // ahead of the seed.
        engine::Random::Seed(seed);
        eng.Scenes().Register("Menu", [cfg](engine::Scene& s) {
            // The menu can load again after a game. If the manager already exists, neither it nor
            // the autoplay driver is created a second time.
            if (!GameManager::Instance) {
                s.Root().AddChild("GameManager").AddComponent<GameManager>();
                Autoplay::Crear(s.Root(), cfg);
            }
        });
        eng.Scenes().Register("Juego2", [](engine::Scene& s) { app::BuildTableWithResults(s.Root()); });
        eng.Scenes().LoadScene("Menu");
        // The bound of 60 * 60 * 40 = 144000 stops a game that never asks to quit; the test then
        // fails on its missing end event instead of hanging.
        clock.RunUntil([&] { return eng.QuitRequested(); }, 60 * 60 * 40);
    }
    engine::Trace::Close();
    Partida p;
    std::ifstream in(trace);
    for (std::string l; std::getline(in, l);)
        p.lineas.push_back(l);
    engine::PlayerPrefs::ResetShared();
    engine::EncryptedPrefs::CloseShared();
    engine::SetDataDir({});
    // The error code overload keeps a folder that cannot be deleted from throwing and failing a
    // good game.
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return p;
}

// Checks the count, the range 1 to 75 and repeats: insert returns false in its second member when
// the number was already in the set.
void EsperarBolasDistintas(const Partida& p, size_t cuantas) {
    auto bolas = p.Eventos("ball");
    EXPECT_EQ(bolas.size(), cuantas);
    std::set<int> vistas;
    for (auto& b : bolas) {
        const int n = b["n"];
        EXPECT_GE(n, 1);
        EXPECT_LE(n, 75);
        EXPECT_TRUE(vistas.insert(n).second) << "ball " << n << " drawn twice";
    }
}

// A prize that was not awarded has no key here, so a loop over the map says nothing about missing
// prizes.
std::map<std::string, int> Premios(const Partida& p) {
    std::map<std::string, int> veces;
    for (auto& e : p.Eventos("prize"))
        ++veces[e["prize"].get<std::string>()];
    return veces;
}

TEST(AutoplayTest, TutorialPlaysEveryBallAwardsNothingAndLeaves) {
    AutoplayConfig cfg;
    cfg.modo = eModoAutoplay::tutorial;
    cfg.cartones = 2;
    cfg.velocidad = 2.0f;
    const Partida p = Jugar(cfg, 11);
    EsperarBolasDistintas(p, 75);
    EXPECT_TRUE(p.Eventos("prize").empty());
    EXPECT_TRUE(p.Eventos("results").empty());
    // One accepted claim is enough, as the driver may also claim when nothing is complete.
    bool acierto = false;
    for (auto& c : p.Eventos("claim"))
        acierto = acierto || c["ok"].get<bool>();
    EXPECT_TRUE(acierto);
    auto fin = p.Eventos("autoplay_end");
    ASSERT_EQ(fin.size(), 1u);
    EXPECT_EQ(fin[0]["reason"], "left the table");
}

TEST(AutoplayTest, SinglePlayerEndsAfterFiftyBallsWithTheResultsClaimed) {
    AutoplayConfig cfg;
    cfg.modo = eModoAutoplay::single;
    cfg.cartones = 4;
    cfg.velocidad = 2.0f;
    const Partida p = Jugar(cfg, 5);
    EsperarBolasDistintas(p, 50);
    for (auto& [premio, veces] : Premios(p))
        EXPECT_EQ(veces, 1) << premio;
    // Without this check the loop above would pass on a game that awarded nothing.
    EXPECT_FALSE(Premios(p).empty());
    auto res = p.Eventos("results");
    ASSERT_EQ(res.size(), 1u);
    EXPECT_GT(res[0]["exp_won"].get<int>(), 0);
    EXPECT_EQ(p.Eventos("standings").size(), 1u);
    ASSERT_EQ(p.Eventos("autoplay_end").size(), 1u);
    EXPECT_EQ(p.Eventos("autoplay_end")[0]["reason"], "results claimed");
}

TEST(AutoplayTest, SoloWithBotsAwardsEachPrizeOnceAndTheFullCardEndsIt) {
    AutoplayConfig cfg;
    cfg.modo = eModoAutoplay::solo;
    cfg.cartones = 1;
    cfg.velocidad = 2.0f;
    const Partida p = Jugar(cfg, 3);
    auto bolas = p.Eventos("ball");
    // The full card decides when this game stops, so the count is compared with itself and only
    // range and repeats are really tested.
    EsperarBolasDistintas(p, bolas.size());
    auto veces = Premios(p);
    EXPECT_EQ(veces["bingo"], 1);
    for (auto& [premio, n] : veces)
        EXPECT_EQ(n, 1) << premio;
    EXPECT_EQ(p.Eventos("results").size(), 1u);
    EXPECT_EQ(p.Eventos("autoplay_end")[0]["reason"], "results claimed");
}

TEST(AutoplayTest, SameSeedGivesTheSameTrace) {
    AutoplayConfig cfg;
    cfg.modo = eModoAutoplay::solo;
    cfg.velocidad = 2.0f;
    cfg.cartones = 2;
    const Partida a = Jugar(cfg, 42);
    const Partida b = Jugar(cfg, 42);
    EXPECT_EQ(a.lineas, b.lineas);
    // A different seed must change the draw; otherwise the equality above would also hold if the
    // seed were ignored.
    const Partida c = Jugar(cfg, 43);
    EXPECT_NE(a.Eventos("ball"), c.Eventos("ball"));
}

} // namespace
