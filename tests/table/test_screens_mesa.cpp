// Renders the real table offscreen and checks its key regions: the cards are white, the balls
// carry their column colours, the board of drawn numbers shows, nothing is blank.

#include "test_views_fixture.h"

#include "table/CoachMarks.h"

#include "engine/Assets.h"
#include "engine/PlayerPrefs.h"
#include "engine/sdl/SdlRenderer.h"
#include "progress/Ctrl_FinPartida.h"
#include "shell/SetText.h"
#include "table/Ctrl_BotGame.h"
#include "ui/EstiloMesa.h"
#include "ui/TexturasMesa.h"

#include <filesystem>
#include <fstream>
#include <set>

using namespace vistastest;

namespace {

// The table's rows of assets/Texts.csv.
const char* const kTextosMesa = R"csv(mesa_bingo,BINGO!,¡BINGO!,BINGO !,BINGO!,БИНГО!,BINGO!,BINGO!,BINGO!
mesa_bolas,BALLS,BOLAS,BOULES,BOLAS,ШАРЫ,KUGELN,PALLINE,BOLA
mesa_buena_suerte,Good luck!,¡Buena suerte!,Bonne chance !,Boa sorte!,Удачи!,Viel Glück!,Buona fortuna!,Semoga beruntung!
mesa_corregir,Fix my marks,Corregir mis marcas,Corriger mes marques,Corrigir minhas marcas,Исправить отметки,Markierungen korrigieren,Correggi i segni,Perbaiki tandaku
mesa_libre,FREE,LIBRE,LIBRE,LIVRE,СВОБ.,FREI,LIBERO,BEBAS
mesa_no_premio,No prize yet!,¡Aún no hay premio!,Pas encore de prix !,Ainda sem prêmio!,Приза пока нет!,Noch kein Preis!,Nessun premio ancora!,Belum ada hadiah!
mesa_numeros_salidos,Drawn numbers,Números salidos,Numéros tirés,Números sorteados,Выпавшие числа,Gezogene Zahlen,Numeri estratti,Angka yang keluar
mesa_ok,OK,Vale,OK,OK,ОК,OK,OK,OK
mesa_pausa,Paused,Pausa,Pause,Pausado,Пауза,Pause,Pausa,Jeda
mesa_premios,Prizes,Premios,Prix,Prêmios,Призы,Preise,Premi,Hadiah
mesa_premios_info,Press BINGO! when the drawn balls complete a prize on one of your cards.,Pulsa ¡BINGO! cuando las bolas salidas completen un premio en uno de tus cartones.,Appuie sur BINGO ! quand les boules tirées complètent un prix sur une de tes cartes.,Toque em BINGO! quando as bolas sorteadas completarem um prêmio em uma das suas cartelas.,Нажми БИНГО! когда выпавшие шары закроют приз на одной из твоих карточек.,Drücke BINGO! wenn die gezogenen Kugeln einen Preis auf einer deiner Karten vervollständigen.,Premi BINGO! quando le palline estratte completano un premio su una delle tue cartelle.,Tekan BINGO! saat bola yang keluar melengkapi hadiah di salah satu kartumu.
mesa_premios_titulo,Prizes,Premios,Prix,Prêmios,Призы,Preise,Premi,Hadiah
mesa_primer_premio,First prize!,¡Primer premio!,Premier prix !,Primeiro prêmio!,Первый приз!,Erster Preis!,Primo premio!,Hadiah pertama!
mesa_primera_bola,First ball in,Primera bola en,Première boule dans,Primeira bola em,Первый шар через,Erste Kugel in,Prima pallina tra,Bola pertama dalam
mesa_pulsa_bingo,You have a prize! Press BINGO! to claim it.,¡Tienes un premio! Pulsa ¡BINGO! para cantarlo.,Tu as un prix ! Appuie sur BINGO ! pour le réclamer.,Você tem um prêmio! Toque em BINGO! para pedi-lo.,У тебя есть приз! Нажми БИНГО! чтобы забрать его.,Du hast einen Preis! Drücke BINGO! um ihn zu holen.,Hai un premio! Premi BINGO! per richiederlo.,Kamu dapat hadiah! Tekan BINGO! untuk mengklaimnya.
mesa_reanudar,Resume,Continuar,Reprendre,Continuar,Продолжить,Weiter,Riprendi,Lanjutkan
mesa_salir,Leave game,Salir de la partida,Quitter la partie,Sair da partida,Выйти из игры,Spiel verlassen,Esci dalla partita,Keluar permainan
mesa_todo_ok,Every mark on your cards was right.,Todas las marcas de tus cartones eran correctas.,Toutes les marques de tes cartes étaient justes.,Todas as marcas das suas cartelas estavam certas.,Все отметки на твоих карточках верны.,Alle Markierungen auf deinen Karten waren richtig.,Tutti i segni sulle tue cartelle erano giusti.,Semua tanda di kartumu sudah benar.
mesa_todo_ok_titulo,All correct!,¡Todo correcto!,Tout est juste !,Tudo certo!,Всё верно!,Alles richtig!,Tutto giusto!,Semua benar!
mesa_velocidad,Speed,Velocidad,Vitesse,Velocidade,Скорость,Tempo,Velocità,Kecepatan
mesa_ver_numeros,Board,Tablero,Tableau,Painel,Табло,Tafel,Tabellone,Papan
)csv";

struct Rgb {
    int r, g, b;
};

Rgb Pixel(const engine::OffscreenRenderer& r, int x, int y) {
    const std::uint32_t p = r.PixelAt(x, y);
    return {int(p >> 24), int((p >> 16) & 0xFF), int((p >> 8) & 0xFF)};
}

bool EsBlanco(Rgb p) { return p.r > 235 && p.g > 235 && p.b > 235; }

/// Share of pixels of a region that are near white.
double FraccionBlanca(const engine::OffscreenRenderer& r, int x0, int y0, int x1, int y1) {
    int n = 0, tot = 0;
    for (int y = y0; y < y1; y += 2)
        for (int x = x0; x < x1; x += 2, ++tot)
            n += EsBlanco(Pixel(r, x, y)) ? 1 : 0;
    return tot ? static_cast<double>(n) / tot : 0.0;
}

/// Distinct colours (quantised) of a region: a blank region has one or two.
int ColoresDistintos(const engine::OffscreenRenderer& r, int x0, int y0, int x1, int y1) {
    std::set<int> s;
    for (int y = y0; y < y1; y += 3)
        for (int x = x0; x < x1; x += 3) {
            Rgb p = Pixel(r, x, y);
            s.insert((p.r / 32) * 64 + (p.g / 32) * 8 + p.b / 32);
        }
    return static_cast<int>(s.size());
}

/// True when some pixel of the region is close to the colour.
bool HayColor(const engine::OffscreenRenderer& r, int x0, int y0, int x1, int y1, engine::Color c, int tol = 40) {
    const int cr = int(c.r * 255), cg = int(c.g * 255), cb = int(c.b * 255);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            Rgb p = Pixel(r, x, y);
            if (std::abs(p.r - cr) < tol && std::abs(p.g - cg) < tol && std::abs(p.b - cb) < tol)
                return true;
        }
    return false;
}

class PantallaMesa : public VistasTest {
protected:
    void SetUp() override {
        VistasTest::SetUp();
        const std::filesystem::path gen(BINGO_ASSET_DIR);
        if (!std::filesystem::exists(gen / "fonts/DejaVuSans-Bold.ttf"))
            GTEST_SKIP() << "generated assets not built (target bingo_assets)";
        // The generated assets, with the table's own text rows added when the built text table
        // does not hold them yet.
        const auto dir = root / "assets";
        for (const char* sub : {"fonts", "pictures", "sounds"})
            std::filesystem::create_directory_symlink(gen / sub, dir / sub);
        std::string textos;
        engine::ReadWholeFile(gen / "Texts.csv", textos);
        if (textos.find("\nmesa_bingo,") == std::string::npos) {
            if (!textos.empty() && textos.back() != '\n')
                textos += '\n';
            textos += kTextosMesa;
        }
        std::ofstream(dir / "Texts.csv") << textos;
        engine::Assets::SetRoot(dir);
        conTextos = true;
        intervaloLargo = true;
    }
    /// Renders one frame offscreen (the frames before ran without a renderer, to stay fast).
    void Capturar() {
        auto r = engine::CreateOffscreenRenderer(720, 1280);
        ASSERT_NE(r, nullptr);
        offscreen = r.get();
        eng->SetRenderer(std::move(r));
        Frame();
    }
    void Guardar(const std::string& nombre) {
        const auto dir = std::filesystem::path(BINGO_ASSET_DIR).parent_path() / "screenshots";
        std::filesystem::create_directories(dir);
        EXPECT_TRUE(offscreen->WritePng((dir / nombre).string()));
    }
    /// Draws the given balls one every 1.2 s so the row settles as in a game.
    void SacarBolas(const std::vector<int>& nums) {
        if (mesa->views.goTimerInicio)
            mesa->views.goTimerInicio->SetActive(false);
        for (int n : nums) {
            MostrarNumero(n);
            Correr(1.2);
        }
    }
    engine::OffscreenRenderer* offscreen = nullptr;
};

TEST_F(PantallaMesa, OneCardTableShowsWhiteCardAndColouredBalls) {
    Empezar({.numCartones = 1});
    Correr(0.5);
    SacarBolas({5, 20, 40, 50, 70});
    // Two prizes taken: one by a player without a photo, one by a bot.
    Ctrl_BotGame bot;
    bot.datosBot = std::make_shared<DatosBot>(DatosBot{"Robo", "pictures/bot_3.png", 4});
    mesa->views.lIndicadoresPremios[0]->SetGanador("p1");
    mesa->views.lIndicadoresPremios[3]->SetGanadorBot(bot);
    Correr(0.5);
    Capturar();
    Guardar("mesa_1_carton.png");
    // The bot's picture (yellow background) shows in the corners indicator.
    EXPECT_TRUE(HayColor(*offscreen, 380, 320, 456, 400, engine::Color::Hex(0xF2C94C), 60));
    // The single card spans the middle of the screen and is mostly white.
    EXPECT_GT(FraccionBlanca(*offscreen, 80, 480, 640, 1080), 0.35);
    // Newest ball (70, yellow) in its place; the previous ones with their own colours.
    EXPECT_TRUE(HayColor(*offscreen, 40, 150, 180, 290, TexturasMesa::ColorColumna(4)));
    EXPECT_TRUE(HayColor(*offscreen, 210, 170, 290, 260, TexturasMesa::ColorColumna(3)));
    EXPECT_TRUE(HayColor(*offscreen, 305, 170, 385, 260, TexturasMesa::ColorColumna(2), 25));
    EXPECT_TRUE(HayColor(*offscreen, 400, 170, 480, 260, TexturasMesa::ColorColumna(1)));
    EXPECT_TRUE(HayColor(*offscreen, 495, 170, 575, 260, TexturasMesa::ColorColumna(0)));
    // Not blank: the top bar, the indicators and the button area all carry detail.
    EXPECT_GT(ColoresDistintos(*offscreen, 0, 0, 720, 120), 6);
    EXPECT_GT(ColoresDistintos(*offscreen, 0, 300, 720, 420), 6);
    EXPECT_GT(ColoresDistintos(*offscreen, 120, 1120, 600, 1270), 4);
}

TEST_F(PantallaMesa, FourCardsFillTheGridWithReadableCards) {
    Empezar({.numCartones = 4});
    SacarBolas({3, 33});
    Capturar();
    Guardar("mesa_4_cartones.png");
    // Four white cards, one in each quadrant of the card area.
    EXPECT_GT(FraccionBlanca(*offscreen, 60, 420, 320, 720), 0.3);
    EXPECT_GT(FraccionBlanca(*offscreen, 400, 420, 660, 720), 0.3);
    EXPECT_GT(FraccionBlanca(*offscreen, 60, 780, 320, 1080), 0.3);
    EXPECT_GT(FraccionBlanca(*offscreen, 400, 780, 660, 1080), 0.3);
    // Between the columns of cards lies the background, not card.
    EXPECT_LT(FraccionBlanca(*offscreen, 352, 420, 368, 1080), 0.05);
}

TEST_F(PantallaMesa, OpenBoardOfDrawnNumbersCirclesTheDrawnOnes) {
    Empezar({.numCartones = 2});
    SacarBolas({1, 16, 31, 46, 61});
    mesa->views.matrizNumerosSalidos->Abrir();
    Correr(0.5);
    Capturar();
    Guardar("mesa_matriz.png");
    // The board covers the table: its five columns carry the circles of 1, 16, 31, 46, 61
    // in their column colours.
    const float xs[] = {92, 216, 340, 464, 588};
    for (int c = 0; c < 5; ++c) {
        const int x = static_cast<int>(xs[c]) + 0;
        EXPECT_TRUE(HayColor(*offscreen, x - 22, 65 + 180, x + 22, 65 + 210, TexturasMesa::ColorColumna(c), 30))
            << "column " << c;
    }
    EXPECT_GT(ColoresDistintos(*offscreen, 40, 150, 680, 1150), 8);
}

} // namespace

namespace {

TEST_F(PantallaMesa, MarkedAndWonCellsShowTheirColours) {
    Empezar({.numCartones = 1});
    FijarCartones();
    Carton0().IniciarCarton();
    // Row 0 won, a cell of row 4 marked by hand.
    Sacar(Fila(Carton0().carton, 0));
    mesa->MarcarPremio(ePremio::line);
    Celda(Carton0(), 4, 1).ClickNumero();
    Correr(0.5);
    Capturar();
    Guardar("mesa_marcas.png");
    const auto centro = [&](int f, int c) { return Celda(Carton0(), f, c).GetNode().WorldCenter(); };
    const engine::Vec2 ganada = centro(0, 3), marcada = centro(4, 1);
    EXPECT_TRUE(HayColor(*offscreen, int(ganada.x) - 30, int(ganada.y) - 30, int(ganada.x) + 30, int(ganada.y) + 30,
                         EstiloMesa::kPremio, 20));
    EXPECT_TRUE(HayColor(*offscreen, int(marcada.x) - 30, int(marcada.y) - 30, int(marcada.x) + 30, int(marcada.y) + 30,
                         EstiloMesa::kTachado, 20));
}

TEST_F(PantallaMesa, PrizeBannerAndFullCardDecoration) {
    Empezar({.numCartones = 2});
    mesa->views.premioGanado->MostrarPremio({{"usuarioId", "u1"}, {"usuarioNombre", "Ana"}}, ePremio::bingo);
    Correr(0.6);
    Capturar();
    Guardar("mesa_banner.png");
    // The gold title and rim over the table.
    EXPECT_TRUE(HayColor(*offscreen, 100, 520, 620, 620, EstiloMesa::kOro, 20));
    EXPECT_GT(ColoresDistintos(*offscreen, 60, 480, 660, 960), 10);
}

TEST_F(PantallaMesa, PausePopupCoversTheTable) {
    Empezar({.numCartones = 4});
    mesa->SetPausa(true);
    Correr(0.5); // the popup pops in real time
    Capturar();
    Guardar("mesa_pausa.png");
    EXPECT_TRUE(HayColor(*offscreen, 150, 600, 570, 720, EstiloMesa::kVerde, 20));
    // "Leave game" below "Fix my marks".
    EXPECT_TRUE(HayColor(*offscreen, 150, 840, 570, 960, EstiloMesa::kRojo, 20));
    // The veil darkens the cards behind it.
    EXPECT_LT(FraccionBlanca(*offscreen, 40, 420, 120, 1100), 0.02);
}

TEST_F(PantallaMesa, PrizeListAndClaimHint) {
    Empezar({.numCartones = 1});
    mesa->MostrarPopUpPremios(true);
    Correr(0.5);
    Capturar();
    Guardar("mesa_lista_premios.png");
    EXPECT_GT(ColoresDistintos(*offscreen, 60, 300, 660, 1000), 10);
    mesa->MostrarPopUpPremios(false);
    offscreen = nullptr;
    eng->SetRenderer(nullptr); // no drawing while the clock runs on
    mesa->views.goPressBingo->SetActive(true);
    Correr(0.5);
    Capturar();
    Guardar("mesa_pulsa_bingo.png");
    EXPECT_TRUE(HayColor(*offscreen, 200, 1150, 520, 1240, EstiloMesa::kOro, 20));
}

TEST_F(PantallaMesa, WrongClaimNoticeAndLockedButton) {
    Empezar({.numCartones = 2});
    mesa->ClickBingo();
    Correr(1.0);
    Capturar();
    Guardar("mesa_bloqueo.png");
    EXPECT_TRUE(HayColor(*offscreen, 160, 1060, 560, 1110, EstiloMesa::kRojo, 25));
}

} // namespace

namespace {

TEST_F(PantallaMesa, ThreeCardsAndTheAllCorrectPopup) {
    Empezar({.numCartones = 3});
    Capturar();
    Guardar("mesa_3_cartones.png");
    // The third card sits centred under the first two.
    EXPECT_GT(FraccionBlanca(*offscreen, 260, 800, 460, 1060), 0.3);
    EXPECT_LT(FraccionBlanca(*offscreen, 20, 820, 160, 1060), 0.05);
    offscreen = nullptr;
    eng->SetRenderer(nullptr);
    mesa->StartRoutine(mesa->CorregirBingos());
    Correr(1.8);
    Capturar();
    Guardar("mesa_todo_ok.png");
    EXPECT_TRUE(HayColor(*offscreen, 300, 470, 420, 560, EstiloMesa::kVerde, 20));
}

} // namespace

namespace {

std::string NombreIdioma(const ::testing::TestParamInfo<LanguageCode>& info) {
    static const char* const kNombres[] = {"EN", "ES", "FR", "PT", "RU", "DE", "IT", "ID"};
    return kNombres[static_cast<int>(info.param)];
}

class TextosMesa : public PantallaMesa, public ::testing::WithParamInterface<LanguageCode> {};

// Every one-line text of the table fits its control in every interface language.
TEST_P(TextosMesa, OneLineTextsFitTheirControls) {
    Empezar({.numCartones = 1});
    gm->language_ = GetParam();
    mesa->MostrarPopUpPremios(true);
    mesa->SetPausa(true);
    Capturar();
    Frame();
    // The results screen is checked with its own texts.
    const engine::Node* resultados = Ctrl_FinPartida::Instance ? &Ctrl_FinPartida::Instance->GetNode() : nullptr;
    std::function<void(const engine::Node&)> revisar = [&](const engine::Node& n) {
        if (&n == resultados)
            return;
        const auto* l = n.GetComponent<engine::Label>();
        if (l && n.GetComponent<SetText>() && !l->text.empty() && !l->wrap && n.GetComponent<SetText>()->enabled) {
            // Drawn by the fitting rule: on one line, at no less than its floor.
            const engine::FittedText fit = l->Fit();
            EXPECT_TRUE(fit.fits && !fit.wrap) << n.Name() << ": \"" << l->text << "\" at " << fit.fontSize;
        }
        for (const auto& h : n.Children())
            revisar(*h);
    };
    revisar(mesa->GetNode().GetScene()->Root());
}

// The tutorial's first coach mark in each language: the ball's number in the bubble, the bubble
// drawn with its gold rim over the rack (screenshots mesa_coach_<LANG>.png).
class CoachMesa : public PantallaMesa, public ::testing::WithParamInterface<LanguageCode> {};

TEST_P(CoachMesa, FirstCoachMarkNamesTheBallInItsLanguage) {
    Empezar({.tipo = eTipo_partida::tutorial, .numCartones = 1});
    gm->language_ = GetParam();
    Frame();
    const int n = mesa->views.lCartones.at(0)->carton.mNumeros[0][0];
    SacarBolas({n});
    auto* coach = mesa->GetNode().GetScene()->Root().FindChild("Coach")->GetComponent<CoachMarks>();
    ASSERT_EQ(coach->Shown(), CoachStep::Ball);
    EXPECT_NE(coach->txtBubble->text.find(std::to_string(n)), std::string::npos) << coach->txtBubble->text;
    EXPECT_EQ(coach->txtBubble->text.find("{0}"), std::string::npos);
    Capturar();
    static const char* const kNombres[] = {"EN", "ES", "FR", "PT", "RU", "DE", "IT", "ID"};
    Guardar(std::string("mesa_coach_") + kNombres[static_cast<int>(GetParam())] + ".png");
    EXPECT_TRUE(HayColor(*offscreen, 60, 300, 660, 520, EstiloMesa::kOro, 20));
}

INSTANTIATE_TEST_SUITE_P(Idiomas, CoachMesa,
                         ::testing::Values(LanguageCode::EN, LanguageCode::DE, LanguageCode::FR, LanguageCode::RU),
                         NombreIdioma);

INSTANTIATE_TEST_SUITE_P(Idiomas, TextosMesa,
                         ::testing::Values(LanguageCode::EN, LanguageCode::ES, LanguageCode::FR, LanguageCode::PT,
                                           LanguageCode::RU, LanguageCode::DE, LanguageCode::IT, LanguageCode::ID),
                         NombreIdioma);

} // namespace
