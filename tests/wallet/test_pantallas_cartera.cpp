// Renders the wallet popups and the set-up popup offscreen over the game's background and
// checks their key regions: the gold title ribbon, the window panel, the buttons' colours.

#include "CarteraFixture.h"

#include "engine/Image.h"
#include "engine/Label.h"
#include "engine/PlayerPrefs.h"
#include "engine/sdl/SdlRenderer.h"
#include "progress/wallet/Ctrl_Cartones1VezDia.h"
#include "progress/wallet/Ctrl_CartonesPU.h"
#include "progress/wallet/Ctrl_MasCartones.h"
#include "progress/wallet/Ctrl_SinCartones.h"
#include "shell/GameTextsContainer.h"
#include "ui/EstiloMesa.h"
#include "ui/TexturasMesa.h"

#include <filesystem>
#include <fstream>

using carteratest::CarteraTest;

namespace {

// The wallet's rows of the text table, until the built table holds them.
const char* const kTextosCartera =
    R"csv(daily_titulo,Daily gift,Regalo diario,Cadeau du jour,Presente diário,Ежедневный подарок,Tagesgeschenk,Regalo giornaliero,Hadiah harian
daily_texto,Here are your free cards for today. Come back tomorrow for more!,Aquí tienes tus cartones gratis de hoy. ¡Vuelve mañana a por más!,Voici tes cartes gratuites du jour. Reviens demain pour en avoir plus !,Aqui estão suas cartelas grátis de hoje. Volte amanhã para ganhar mais!,Вот твои бесплатные карточки на сегодня. Возвращайся завтра за новыми!,Hier sind deine Gratiskarten für heute. Komm morgen wieder für mehr!,Ecco le tue cartelle gratis di oggi. Torna domani per averne altre!,Ini kartu gratismu hari ini. Kembali besok untuk mendapat lebih banyak!
daily_ok,Collect,Recoger,Récupérer,Pegar,Забрать,Abholen,Ritira,Ambil
daily_duplicar,Double it,Duplicar,Doubler,Dobrar,Удвоить,Verdoppeln,Raddoppia,Gandakan
mas_titulo,More cards,Más cartones,Plus de cartes,Mais cartelas,Больше карточек,Mehr Karten,Più cartelle,Kartu tambahan
mas_tienes,You have,Tienes,Tu as,Você tem,У тебя,Du hast,Hai,Kamu punya
mas_texto,Watch a video and get 4 cards.,Mira un vídeo y consigue 4 cartones.,Regarde une vidéo et gagne 4 cartes.,Assista a um vídeo e ganhe 4 cartelas.,Посмотри видео и получи 4 карточки.,Sieh dir ein Video an und erhalte 4 Karten.,Guarda un video e ottieni 4 cartelle.,Tonton video dan dapatkan 4 kartu.
mas_ver,Watch video,Ver vídeo,Voir la vidéo,Ver vídeo,Смотреть видео,Video ansehen,Guarda video,Tonton video
sin_titulo,Out of cards!,¡Sin cartones!,Plus de cartes !,Sem cartelas!,Карточки закончились!,Keine Karten mehr!,Cartelle finite!,Kartu habis!
sin_texto,A video starts in a moment. Watch it to the end to get 4 cards.,Un vídeo empieza en un momento. Míralo hasta el final para conseguir 4 cartones.,Une vidéo commence dans un instant. Regarde-la jusqu'au bout pour gagner 4 cartes.,Um vídeo começa em instantes. Assista até o fim para ganhar 4 cartelas.,Видео начнётся через мгновение. Досмотри его до конца и получи 4 карточки.,Gleich startet ein Video. Sieh es bis zum Ende und erhalte 4 Karten.,Tra poco parte un video. Guardalo fino alla fine per avere 4 cartelle.,Video segera dimulai. Tonton sampai habis untuk mendapat 4 kartu.
sin_empezar,Start now,Empezar ya,Commencer,Começar já,Начать сейчас,Jetzt starten,Inizia ora,Mulai sekarang
pu_titulo,Game setup,Prepara tu partida,Ta partie,Sua partida,Настройка игры,Spiel einrichten,La tua partita,Atur permainan
pu_cartones,Cards to play,Cartones para jugar,Cartes à jouer,Cartelas para jogar,Карточки в игре,Karten im Spiel,Cartelle da giocare,Kartu dimainkan
pu_bots,Bot opponents,Rivales bot,Adversaires bots,Rivais bots,Соперники-боты,Bot-Gegner,Avversari bot,Lawan bot
pu_ok,Play,Jugar,Jouer,Jogar,Играть,Spielen,Gioca,Main
)csv";

// Shared base for the picture tests. A test builds its scene with Construir, lets it run and draws
// it with Capturar, then saves the picture and looks for colours in it. Those last two read the
// renderer that Capturar sets, so it has to come first.
class PantallaCartera : public CarteraTest {
protected:
    // Builds a private asset folder under the test's root: the big folders are links to the
    // generated ones, while Texts.csv is a copy. Rows can then be added without touching the
    // generated table.
    void SetUp() override {
        CarteraTest::SetUp();
        const std::filesystem::path gen = BINGO_ASSET_DIR;
        // One font file stands for the whole asset build. Without it the tests are skipped, not
        // failed, since gtest does not run a body whose SetUp has skipped.
        if (!std::filesystem::exists(gen / "fonts/DejaVuSans-Bold.ttf"))
            GTEST_SKIP() << "generated assets not built (target bingo_assets)";
        const auto dir = root / "assets";
        // Creating a link does not create its parent, so the assets folder has to exist under root
        // by now.
        for (const char* sub : {"fonts", "pictures", "sounds"})
            std::filesystem::create_directory_symlink(gen / sub, dir / sub);
        std::string textos;
        engine::ReadWholeFile(gen / "Texts.csv", textos);
        // The leading newline and trailing comma match pu_titulo as a whole key at the start of a
        // row. Finding that one key is taken to mean the table already holds the wallet's rows, so
        // they are not added twice.
        if (textos.find("\npu_titulo,") == std::string::npos) {
            // Without this newline the first added row would be glued to the table's last one and
            // both keys would be spoiled.
            if (!textos.empty() && textos.back() != '\n')
                textos += '\n';
            textos += kTextosCartera;
        }
        // The stream is a temporary, so the file is written out and closed at the end of this
        // statement, before SetRoot points the engine at the folder.
        std::ofstream(dir / "Texts.csv") << textos;
        engine::Assets::SetRoot(dir);
    }

    /// A scene with the background, the manager with its texts, and the popups.
    void Construir(const std::function<void(engine::Node&)>& popups, const std::function<void()>& antes = {}) {
        Escena(
            [&](engine::Node& n) {
                // The texts are attached to the manager before the popups are built, so they are
                // there for the popups' labels.
                gm->textsContainer_ = &gm->GetNode().AddComponent<GameTextsContainer>();
                // The same size as the offscreen renderer, so the pixel positions in the checks
                // below are layout positions too.
                n.size = {720, 1280};
                auto& fondo = n.AddComponent<engine::Image>();
                fondo.textureRef = TexturasMesa::Fondo();
                // The background covers the whole screen and must not catch taps meant for the
                // popups.
                fondo.raycastTarget = false;
                popups(n);
            },
            antes);
    }

    // Lets the scene run first, so the opening motion is over, and then draws a single frame with
    // the offscreen renderer. The default of 0.8 s can be changed where the moment matters, as
    // with the countdown.
    void Capturar(double segundos = 0.8) {
        Correr(segundos);
        auto r = engine::CreateOffscreenRenderer(720, 1280);
        ASSERT_NE(r, nullptr);
        // The raw pointer is taken before the move, because r is empty afterwards. The engine owns
        // the renderer and this pointer just looks at it.
        offscreen = r.get();
        eng->SetRenderer(std::move(r));
        Frame();
    }
    // Pictures go into a screenshots folder beside the asset folder, outside the test's own root,
    // and a later run writes over those of the same name.
    void Guardar(const std::string& nombre) {
        const auto dir = std::filesystem::path(BINGO_ASSET_DIR).parent_path() / "screenshots";
        std::filesystem::create_directories(dir);
        EXPECT_TRUE(offscreen->WritePng((dir / nombre).string()));
    }

    /// True when some pixel of the region is close to the colour.
    bool HayColor(int x0, int y0, int x1, int y1, engine::Color c, int tol = 40) const {
        // Colour channels run from 0 to 1 and are scaled to bytes by cutting off the fraction, so
        // 0.5 becomes 127.
        const int cr = int(c.r * 255), cg = int(c.g * 255), cb = int(c.b * 255);
        // Every second pixel in both directions is read, a quarter of the region. A patch of 2 by
        // 2 pixels inside it is still hit, but a line one pixel wide can be missed.
        for (int y = y0; y < y1; y += 2)
            for (int x = x0; x < x1; x += 2) {
                // Red sits in the top byte, then green, then blue; the lowest byte is not looked
                // at.
                const std::uint32_t p = offscreen->PixelAt(x, y);
                const int r = int(p >> 24), g = int((p >> 16) & 0xFF), b = int((p >> 8) & 0xFF);
                // The three channels must match at the same pixel, each by less than tol: with 40,
                // a target of 200 accepts 161 to 239.
                if (std::abs(r - cr) < tol && std::abs(g - cg) < tol && std::abs(b - cb) < tol)
                    return true;
            }
        return false;
    }

    /// Checks every popup shares: a gold ribbon above the window, the panel in the middle.
    void ComprobarMarco(int yTitulo) {
        // The title band is 40 pixels high and centred on x = 360, the middle of the 720 wide
        // screen. The panel is checked with a tighter tolerance, 24 instead of 40.
        EXPECT_TRUE(HayColor(300, yTitulo - 20, 420, yTitulo + 20, EstiloMesa::kOro)) << "title ribbon";
        EXPECT_TRUE(HayColor(100, 600, 620, 700, EstiloMesa::kPanel, 24)) << "window panel";
    }

    // Null until Capturar has run, and owned by the engine.
    engine::OffscreenRenderer* offscreen = nullptr;
};

class PantallaDaily : public PantallaCartera, public ::testing::WithParamInterface<LanguageCode> {};

TEST_P(PantallaDaily, DailyGiftShowsCardsAndBothButtons) {
    Ctrl_Cartones1VezDia* daily = nullptr;
    Construir([&](engine::Node& n) { daily = &ConstruirCartones1VezDia(n); });
    // The manager comes with the scene, so its language can be set only once Construir has
    // returned; the frames run by Capturar then draw in it.
    gm->language_ = GetParam();
    daily->Mostrar();
    Capturar();
    // The language code is part of the name, so the cases don't overwrite one another's picture.
    Guardar("wallet_daily_" + std::string(LanguageCodeName(GetParam())) + ".png");
    // Gives 310, so the ribbon is looked for between y = 290 and 330.
    ComprobarMarco(660 - 350);
    EXPECT_TRUE(HayColor(150, 900, 320, 960, EstiloMesa::kVerde)) << "OK button";
    // No rewarded ad is ready: the double button is dimmed, so its face is not full gold.
    EXPECT_FALSE(HayColor(420, 905, 580, 950, EstiloMesa::kOro, 16)) << "double button must be dimmed";
    EXPECT_EQ(daily->txtCartones->text, "+3");
}

INSTANTIATE_TEST_SUITE_P(Idiomas, PantallaDaily,
                         ::testing::Values(LanguageCode::EN, LanguageCode::RU, LanguageCode::DE),
                         [](const auto& info) { return std::string(LanguageCodeName(info.param)); });

TEST_F(PantallaCartera, MoreCardsShowsTheWallet) {
    Ctrl_MasCartones* mas = nullptr;
    // Made ready before the scene is built, so the watch button can be drawn in the full gold
    // looked for at the end.
    ads.rewardedListo = true;
    Construir([&](engine::Node& n) { mas = &ConstruirMasCartones(n); }, [this] { FijarCartones(0); });
    mas->Mostrar();
    Capturar();
    Guardar("wallet_more_en.png");
    // Gives 320, ten pixels lower than for the daily gift, as the title heights differ between the
    // popups.
    ComprobarMarco(660 - 340);
    EXPECT_TRUE(HayColor(560, 320, 660, 420, EstiloMesa::kRojo)) << "close button";
    EXPECT_TRUE(HayColor(200, 910, 520, 960, EstiloMesa::kOro)) << "watch button";
}

TEST_F(PantallaCartera, OutOfCardsShowsTheCountdown) {
    Ctrl_SinCartones* sin = nullptr;
    Construir([&](engine::Node& n) { sin = &ConstruirSinCartones(n); },
              [this] {
                  FijarCartones(0);
                  // The stored language is set along with the manager's own below, so the two
                  // agree.
                  SetPref(PrefsKeys::idioma, "ES");
              });
    gm->language_ = LanguageCode::ES;
    sin->Mostrar();
    // The count starts at 4 and drops once a second, so at 1.3 s it shows 3 with a good margin to
    // the changes at 1 s and 2 s.
    Capturar(1.3);
    Guardar("wallet_out_es.png");
    ComprobarMarco(660 - 360);
    EXPECT_EQ(sin->txtNumSegundos->text, "3");
    EXPECT_TRUE(HayColor(200, 920, 520, 980, EstiloMesa::kVerde)) << "start button";
}

class PantallaSetup : public PantallaCartera, public ::testing::WithParamInterface<LanguageCode> {};

// This popup opens with the scene, so there is no Mostrar call, and the wallet of 2 has to be set
// in the callback that runs before it opens.
TEST_P(PantallaSetup, SetupPopupLooksFinished) {
    const LanguageCode idioma = GetParam();
    Ctrl_CartonesPU* pu = nullptr;
    Construir([&](engine::Node& n) { pu = &ConstruirCartonesPU(n); }, [this] { FijarCartones(2); });
    gm->language_ = idioma;
    Capturar();
    Guardar("wallet_setup_" + std::string(LanguageCodeName(idioma)) + ".png");
    ComprobarMarco(660 - 360);
    EXPECT_TRUE(HayColor(220, 920, 500, 990, EstiloMesa::kVerde)) << "play button";
    // The last choice is not touched here, so the popup shows the manager's starting value of 1,
    // which a wallet of 2 allows.
    EXPECT_EQ(pu->txtNumCartones->text, "1");
}

INSTANTIATE_TEST_SUITE_P(Idiomas, PantallaSetup, ::testing::Values(LanguageCode::EN, LanguageCode::RU),
                         [](const auto& info) { return std::string(LanguageCodeName(info.param)); });

} // namespace
