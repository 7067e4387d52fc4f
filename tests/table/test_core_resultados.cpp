// The results screen drawn offscreen over the real table: the level bar counted up, the prize
// icons, the claim buttons, then the standings with crowns, home and replay.

#include "MesaFixture.h"
#include "app/SceneRegistry.h"

#include "engine/sdl/SdlRenderer.h"
#include "progress/Ctrl_FInPosJugador.h"
#include "progress/Ctrl_FinPartida.h"
#include "progress/wallet/Ctrl_VisibleSiRewarded.h"
#include "shell/GameTextsContainer.h"
#include "table/Ctrl_BotGame.h"
#include "table/EscenaJuego.h"
#include "ui/EstiloMesa.h"

#include <set>

#include <cstdlib>

namespace {

using namespace mesatest;

// Brings a table to its results without playing it out: the fixture links the built assets into a
// temporary root and builds the scene, then the test halts the table's routines, writes prizes and
// experience into the model and emits `finished`. After the count has run, a frame is drawn into
// an offscreen renderer and judged by the colours found in pixel rectangles. A claim then leads to
// the standings, which are captured and judged the same way. The pixel helpers read whatever
// renderer the last capture installed, so a capture has to come before them.
struct Rgb {
    int r, g, b;
};

class PantallaResultados : public MesaTest {
protected:
    void SetUp() override {
        MesaTest::SetUp();
        const std::filesystem::path gen(BINGO_ASSET_DIR);
        // One font stands for the whole generated set. The skip returns from SetUp, and the test
        // body then does not run.
        if (!std::filesystem::exists(gen / "fonts/DejaVuSans-Bold.ttf"))
            GTEST_SKIP() << "generated assets not built (target bingo_assets)";
        const auto dir = root / "assets";
        for (const char* sub : {"fonts", "pictures", "sounds", "music"})
            std::filesystem::create_directory_symlink(gen / sub, dir / sub);
        // The text table, with the results' own rows when they have not been merged yet.
        std::ifstream base(gen / "Texts.csv");
        std::string textos((std::istreambuf_iterator<char>(base)), std::istreambuf_iterator<char>());
        std::ifstream extra("/work/markers/texts-table-core.csv");
        std::string filas((std::istreambuf_iterator<char>(extra)), std::istreambuf_iterator<char>());
        // The leading newline makes the key match only at the start of a row. If the extra file
        // cannot be opened, `filas` is empty and nothing is added; otherwise its first line, the
        // header, is dropped so that it does not become a row.
        if (textos.find("\nfin_titulo,") == std::string::npos && !filas.empty())
            textos += filas.substr(filas.find('\n') + 1);
        // The temporary stream closes at the end of this statement, so the table is complete on
        // disk before the asset root is switched.
        std::ofstream(dir / "Texts.csv") << textos;
        engine::Assets::SetRoot(dir);
    }

    // The manager gets its mode, card count and bots before the table is built beneath the same
    // root. With three bots the last field runs 4, 5, 6.
    void ConstruirEscena(engine::Scene& s, const Config& cfg) override {
        engine::Node& nodoGm = s.Root().AddChild("GameManager");
        gm = &nodoGm.AddComponent<GameManager>();
        gm->textsContainer_ = &nodoGm.AddComponent<GameTextsContainer>();
        gm->tipoPartida = cfg.tipo;
        gm->numCartones = cfg.numCartones;
        for (int i = 0; i < cfg.numBots; ++i)
            gm->lBotsPartidaAct.push_back(std::make_shared<DatosBot>(
                DatosBot{"Bot " + std::to_string(i + 1), "pictures/bot_" + std::to_string(i + 1) + ".png", 4 + i}));
        mesa = &app::BuildTableWithResults(s.Root());
    }

    void Capturar(const std::string& nombre) {
        auto r = engine::CreateOffscreenRenderer(720, 1280);
        ASSERT_NE(r, nullptr);
        // Taken before the move, which leaves `r` null. The engine owns the renderer from then on,
        // and the next capture replaces both it and this pointer.
        offscreen = r.get();
        eng->SetRenderer(std::move(r));
        Frame();
        const auto dir = std::filesystem::path(BINGO_ASSET_DIR).parent_path() / "screenshots";
        std::filesystem::create_directories(dir);
        EXPECT_TRUE(offscreen->WritePng((dir / nombre).string()));
    }
    Rgb Pixel(int x, int y) const {
        // Red sits in the top byte and alpha in the lowest: 0xFFC800FF gives 255, 200, 0.
        const std::uint32_t p = offscreen->PixelAt(x, y);
        return {static_cast<int>(p >> 24), static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF)};
    }
    // Looks at every second pixel, with x1 and y1 excluded, and stops at the first where all three
    // channels are nearer than `tol`. At 40, a wanted 200 accepts 161 to 239.
    bool HayColor(int x0, int y0, int x1, int y1, engine::Color c, int tol = 40) const {
        for (int y = y0; y < y1; y += 2)
            for (int x = x0; x < x1; x += 2) {
                Rgb p = Pixel(x, y);
                if (std::abs(p.r - int(c.r * 255)) < tol && std::abs(p.g - int(c.g * 255)) < tol &&
                    std::abs(p.b - int(c.b * 255)) < tol)
                    return true;
            }
        return false;
    }
    int ColoresDistintos(int x0, int y0, int x1, int y1) const {
        std::set<std::uint32_t> v;
        // The mask keeps the upper four bits of each channel and drops alpha, so close shades
        // count once: 0x12 and 0x1F are the same, 0x1F and 0x20 are not.
        for (int y = y0; y < y1; y += 3)
            for (int x = x0; x < x1; x += 3)
                v.insert(offscreen->PixelAt(x, y) & 0xF0F0F000u);
        return static_cast<int>(v.size());
    }
    engine::OffscreenRenderer* offscreen = nullptr;
};

TEST_F(PantallaResultados, ResultsShowTheLevelBarPrizesAndThenTheStandings) {
    Config cfg;
    cfg.numBots = 3;
    Construir(cfg);
    SetPref(PrefsKeys::nombre, "Lucía");
    SetPref(PrefsKeys::exp, 150);
    Correr(1.5);
    // Stops the table's own routines, so the game does not go on while its outcome is written by
    // hand.
    mesa->StopAllRoutines();
    mesa->model.lPremiosGanadosPlayer = {ePremio::line, ePremio::corners, ePremio::bingo};
    mesa->model.lBots[0]->lPremios = {ePremio::column};
    mesa->model.lBots[1]->lPremios = {ePremio::diagonal, ePremio::outline};
    Ctrl_FinPartida& fin = *Ctrl_FinPartida::Instance;
    mesa->model.cartonesGanados = 9;
    mesa->model.expGanada = 120;
    mesa->finished.Emit(mesa->ObtResultado());
    // 2.3 seconds in all. The assertion after it makes sure the count has ended before the picture
    // is taken.
    Correr(1.0 + 40 * 0.02 + 0.5);
    ASSERT_TRUE(fin.ExpContada());
    Capturar("resultados_premios.png");
    // The gold rim of the panel, the gold level bar filled past its start, the claim button.
    EXPECT_TRUE(HayColor(20, 600, 40, 700, EstiloMesa::kOro));
    EXPECT_TRUE(HayColor(260, 300, 320, 330, EstiloMesa::kOro));
    EXPECT_TRUE(HayColor(100, 780, 320, 880, EstiloMesa::kOro));
    // Claim x2 is dimmed while no rewarded ad is ready: its green at 0.4 over the panel.
    const engine::Color verde = EstiloMesa::kVerde, panel = EstiloMesa::kPanel;
    const float a = Ctrl_VisibleSiRewarded::kAlphaDesactivado;
    const engine::Color atenuado{verde.r * a + panel.r * (1 - a), verde.g * a + panel.g * (1 - a),
                                 verde.b * a + panel.b * (1 - a), 1};
    // The full green must be absent as well as the blend present, or a button drawn undimmed could
    // slip through.
    EXPECT_FALSE(HayColor(400, 780, 620, 880, verde));
    EXPECT_TRUE(HayColor(400, 780, 620, 880, atenuado, 20));
    EXPECT_GT(ColoresDistintos(60, 420, 660, 520), 8); // prize icons
    EXPECT_EQ(fin.txtExpNumeros->text, "60 / 240");    // 270 exp: level 2 and 60 of 240
    EXPECT_EQ(fin.txtNivel->text, "2");

    fin.ClickClaim();
    Correr(1.0);
    Capturar("resultados_clasificacion.png");
    // The player and three bots.
    ASSERT_EQ(fin.lPosJugadores.size(), 4u);
    EXPECT_TRUE(fin.lPosJugadores[0]->goCorona->IsActiveInHierarchy());
    // Rows are drawn in the list and home/replay appear at the bottom.
    EXPECT_GT(ColoresDistintos(80, 330, 640, 800), 12);
    EXPECT_TRUE(HayColor(400, 1050, 620, 1150, EstiloMesa::kVerde));
    EXPECT_TRUE(HayColor(60, 330, 200, 420, EstiloMesa::kOro)); // the crown of the first row
}

} // namespace
