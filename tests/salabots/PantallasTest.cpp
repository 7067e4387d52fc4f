// The bots room and the single-player end panel drawn offscreen: pictures for a look, the
// texts of every language within their controls.

#include "SalaFixture.h"

#include "engine/Label.h"
#include "engine/sdl/SdlRenderer.h"
#include "shell/GameTextsContainer.h"
#include "shell/SetText.h"
#include "table/FinPartidaSolo.h"
#include "table/salabots/Ctrl_UsuarioSala.h"
#include "ui/EstiloMesa.h"

#include <set>

namespace {

using salatest::AdsDoble;
using salatest::SalaTest;

/// The rows this area adds to the text table (the built table may not hold them yet).
std::string FilasPropias() {
    // The copy beside the source tree is tried first and the absolute path only while the string
    // is still empty. If both reads yield nothing, the result is empty and no rows are appended.
    std::string filas;
    engine::ReadWholeFile(std::filesystem::path(BINGO_SOURCE_DIR) / "../markers/texts-botsroom.csv", filas);
    if (filas.empty())
        engine::ReadWholeFile("/work/markers/texts-botsroom.csv", filas);
    const auto salto = filas.find('\n');
    // The header row is cut off. Without a line break the npos case needs its own branch: npos + 1
    // wraps to 0, and substr(0) would hand back the header as data.
    return salto == std::string::npos ? std::string() : filas.substr(salto + 1);
}

// Adds the built fonts, pictures and texts to the bots-room fixture, along with an offscreen
// renderer whose pixels the tests sample.
class Pantallas : public SalaTest {
protected:
    void SetUp() override {
        SalaTest::SetUp();
        const std::filesystem::path gen(BINGO_ASSET_DIR);
        // Checked before anything is linked. The skip leaves SetUp, and GoogleTest then does not
        // run the test body.
        if (!std::filesystem::exists(gen / "fonts/DejaVuSans-Bold.ttf") || !std::filesystem::exists(gen / "Texts.csv"))
            GTEST_SKIP() << "generated assets not built (target bingo_assets)";
        const auto dir = root / "assets";
        for (const char* sub : {"fonts", "pictures", "sounds"})
            std::filesystem::create_directory_symlink(gen / sub, dir / sub);
        // The text table is written as a new file, not linked like the folders, because rows may
        // be appended and a link would carry them into the generated assets.
        std::string textos;
        engine::ReadWholeFile(gen / "Texts.csv", textos);
        // The line break before the key and the comma after it make the search match a whole key
        // at the start of a row, not part of another text.
        if (textos.find("\nsalabots_titulo,") == std::string::npos) {
            if (!textos.empty() && textos.back() != '\n')
                textos += '\n';
            textos += FilasPropias();
        }
        std::ofstream(dir / "Texts.csv") << textos;
        std::filesystem::create_directories(BINGO_SCREENSHOT_DIR);
    }
    void Capturar(const std::string& nombre) {
        auto r = engine::CreateOffscreenRenderer(720, 1280);
        ASSERT_NE(r, nullptr);
        // The raw pointer is taken before the move, which leaves r empty. From then on the engine
        // owns the renderer.
        offscreen = r.get();
        eng->SetRenderer(std::move(r));
        Frame();
        ASSERT_TRUE(offscreen->WritePng(std::string(BINGO_SCREENSHOT_DIR) + "/" + nombre));
    }
    /// Runs the clock on without drawing (software drawing is slow).
    void CorrerSinDibujar(double segundos) {
        // Cleared together with the engine's renderer, since the pointer would otherwise dangle.
        // Pixels can be read again after the next Capturar.
        offscreen = nullptr;
        eng->SetRenderer(nullptr);
        Correr(segundos);
    }
    /// Distinct colours (quantised) of a region: a blank region has one or two.
    int ColoresDistintos(int x0, int y0, int x1, int y1) const {
        std::set<int> s;
        for (int y = y0; y < y1; y += 3)
            for (int x = x0; x < x1; x += 3) {
                const std::uint32_t p = offscreen->PixelAt(x, y);
                // Keeps the top three bits of red, green and blue, which gives 512 possible keys.
                // For example 0xFF8000FF gives 7, 4 and 0, so 7*64 + 4*8 + 0 = 480; small shade
                // differences fall together.
                s.insert(static_cast<int>(((p >> 29) & 7) * 64 + ((p >> 21) & 7) * 8 + ((p >> 13) & 7)));
            }
        return static_cast<int>(s.size());
    }
    // Samples every second pixel and accepts one whose three channels are each less than tol away.
    // With tol 30, a wanted channel of 200 matches 171 to 229. Alpha is ignored.
    bool HayColor(int x0, int y0, int x1, int y1, engine::Color c, int tol = 30) const {
        const int cr = int(c.r * 255), cg = int(c.g * 255), cb = int(c.b * 255);
        for (int y = y0; y < y1; y += 2)
            for (int x = x0; x < x1; x += 2) {
                const std::uint32_t p = offscreen->PixelAt(x, y);
                if (std::abs(int(p >> 24) - cr) < tol && std::abs(int((p >> 16) & 0xFF) - cg) < tol &&
                    std::abs(int((p >> 8) & 0xFF) - cb) < tol)
                    return true;
            }
        return false;
    }
    // Has to come before Abrir, because preparar runs while the scene's manager is being made.
    void ConTextos() {
        preparar = [](GameManager& g) {
            g.textsContainer_ = &g.GetNode().AddComponent<GameTextsContainer>();
            g.tipoPartida = eTipo_partida::solo;
            g.numCartones = 2;
            SetPref(PrefsKeys::cartones, 9);
        };
    }
    // Not owned; null until Capturar has set a renderer.
    engine::OffscreenRenderer* offscreen = nullptr;
};

TEST_F(Pantallas, TheBotsRoomWithThePopupThenFillingThenReady) {
    ConTextos();
    Abrir("SalaBots", 3);
    Correr(1.0);
    Capturar("salabots_popup.png");
    EXPECT_GT(ColoresDistintos(80, 300, 640, 900), 12);
    // The popup starts at one bot, so +2 asks for three and fills all four rows.
    sala->cartonesPU->CambiarNumPlayers(+2);
    sala->cartonesPU->ClickOk();
    CorrerSinDibujar(1.5);
    Capturar("salabots_llenando.png");
    // With the 1.5 s before, 7.5 s have passed. The slowest filling takes 0.5 + 3 * 1.75 = 5.75 s.
    CorrerSinDibujar(6.0);
    ASSERT_TRUE(sala->Listo());
    Capturar("salabots_lista.png");
    // The gold Play button and the player's gold-rimmed row.
    EXPECT_TRUE(HayColor(200, 1080, 520, 1180, EstiloMesa::kOro));
    EXPECT_TRUE(HayColor(30, 250, 60, 430, EstiloMesa::kOro));
    EXPECT_GT(ColoresDistintos(60, 470, 240, 640), 10) << "a bot's picture";
}

std::string NombreIdioma(const ::testing::TestParamInfo<LanguageCode>& info) {
    // Indexed by the enum's value, so the order must follow LanguageCode. GoogleTest accepts only
    // letters, digits and underscores in these names.
    static const char* const kNombres[] = {"EN", "ES", "FR", "PT", "RU", "DE", "IT", "ID"};
    return kNombres[static_cast<int>(info.param)];
}

class TextosSala : public Pantallas, public ::testing::WithParamInterface<LanguageCode> {};

// The one-line texts of the bots room and of the single-player panel fit their controls.
TEST_P(TextosSala, OneLineTextsFitTheirControls) {
    ConTextos();
    Abrir("SalaBots");
    gm->language_ = GetParam();
    // The language was changed on an open scene, so frames must run before the labels are read.
    Frame();
    Frame();
    // A std::function, because the lambda calls itself through the captured variable. It does not
    // ask whether a node is active, so hidden panels are checked too.
    std::function<void(const engine::Node&)> revisar = [&](const engine::Node& n) {
        const auto* l = n.GetComponent<engine::Label>();
        const auto* st = n.GetComponent<SetText>();
        if (l && st && !l->text.empty()) {
            EXPECT_EQ(l->text.find("Key Not Found"), std::string::npos) << n.Name();
            if (!l->wrap) {
                // Drawn by the fitting rule: on one line, at no less than its floor.
                const engine::FittedText fit = l->Fit();
                EXPECT_TRUE(fit.fits && !fit.wrap) << n.Name() << ": \"" << l->text << "\" at " << fit.fontSize;
            }
        }
        for (const auto& h : n.Children())
            revisar(*h);
    };
    revisar(sala->GetNode().GetScene()->Root());
}

INSTANTIATE_TEST_SUITE_P(Idiomas, TextosSala,
                         ::testing::Values(LanguageCode::EN, LanguageCode::ES, LanguageCode::FR, LanguageCode::PT,
                                           LanguageCode::RU, LanguageCode::DE, LanguageCode::IT, LanguageCode::ID),
                         NombreIdioma);

TEST_F(Pantallas, TheSinglePlayerEndPanel) {
    ConTextos();
    AdsDoble ads;
    Brevant::AdsManager::SetInstance(&ads);
    intervaloBolas = 1.0f;
    // The initialiser copies the earlier preparar before the assignment replaces it. Calling
    // preparar by name inside would make the function call itself without end.
    preparar = [base = preparar](GameManager& g) {
        base(g);
        g.numCartones = 1;
    };
    Abrir("Juego2");
    mesa->model.lPremiosGanadosPlayer = {ePremio::line, ePremio::column, ePremio::diagonal};
    ASSERT_TRUE(CorrerHasta([&] { return mesa->model.IsPopUpActive(InGamePopups::FinPartidaSolo); }, 120));
    Correr(2.2);
    Capturar("fin_partida_solo.png");
    EXPECT_TRUE(HayColor(220, 880, 500, 960, EstiloMesa::kVerde)) << "the +10 balls button";
    EXPECT_TRUE(HayColor(60, 200, 660, 400, EstiloMesa::kOro)) << "the lit prizes";
}

} // namespace
