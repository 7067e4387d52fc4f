// Drawn-ball displays and the board of drawn numbers on the real table scene.

#include "test_views_fixture.h"

#include "engine/Image.h"
#include "engine/Input.h"
#include "engine/Label.h"
#include "ui/TexturasMesa.h"

#include <set>

using namespace vistastest;
using mesatest::Config;

namespace {

// Follows drawn numbers through the table's displays and its board. Showing a number takes a
// display from a pool of six and puts it at the front of a list of at most five; the one pushed
// out shrinks towards the board button and is free again after a second, or sooner when a new ball
// needs it. The later tests cover the board: marking, opening, the back key and the correction
// button. `Empezar` comes first in each test, because the pool and the views hang from the table
// it starts.
class Bolas : public VistasTest {
protected:
    void SetUp() override {
        VistasTest::SetUp();
        intervaloLargo = true;
    }
    Ctrl_BolasPooling& Pool() { return *mesa->views.bolasPooling; }
    /// Every display of the pool is either on the table, leaving, or free: none is lost.
    void ComprobarNingunaPerdida() {
        auto& pool = Pool();
        for (size_t i = 0; i < pool.lBolas.size(); ++i) {
            Ctrl_NumeroSalido* b = pool.lBolas[i];
            // Exactly one, so a display listed twice fails here too while it is in use and not
            // leaving.
            const bool enMesa =
                std::count(mesa->views.lNumerosSalidos.begin(), mesa->views.lNumerosSalidos.end(), b) == 1;
            // `lUsando` runs parallel to `lBolas`: the same index means the same display.
            if (pool.lUsando[i])
                EXPECT_TRUE(enMesa || b->Saliendo()) << "display " << i << " in use but nowhere";
            else
                EXPECT_FALSE(enMesa) << "display " << i << " free but on the table";
        }
    }
};

TEST_F(Bolas, PoolMakesSixHiddenFreeDisplays) {
    Empezar({});
    ASSERT_EQ(Pool().lBolas.size(), 6u);
    EXPECT_EQ(Pool().NumLibres(), 6);
    for (Ctrl_NumeroSalido* b : Pool().lBolas)
        EXPECT_FALSE(b->GetNode().IsActiveSelf());
    EXPECT_FALSE(Pool().pfNumUltimo->GetNode().IsActiveSelf());
}

TEST_F(Bolas, NewBallSlidesInFromAboveAndOthersMoveAlong) {
    Empezar({});
    MostrarNumero(47);
    ASSERT_EQ(mesa->views.lNumerosSalidos.size(), 1u);
    Ctrl_NumeroSalido& primera = *mesa->views.lNumerosSalidos[0];
    const engine::Vec2 lugar = mesa->views.pfNumUltimo->position;
    Frame();
    // Y grows downwards, so above means a smaller y.
    EXPECT_LT(primera.GetNode().position.y, lugar.y - 100.0f) << "starts about 150 above its place";
    EXPECT_EQ(primera.txtNum->text, "47");
    EXPECT_EQ(primera.txtLetra->text, "G");
    // Columns are 15 numbers wide, so 47 falls in the fourth: (47 - 1) / 15 = 3, the G ball.
    EXPECT_EQ(primera.imgBola->textureRef, TexturasMesa::Bola(3));
    Correr(1.05);
    EXPECT_NEAR(primera.GetNode().position.y, lugar.y, 0.5f);
    EXPECT_NEAR(primera.GetNode().scale.x, mesa->views.pfNumUltimo->scale.x, 1e-4);
    MostrarNumero(3);
    // The index changes at once, while the node takes about a second to reach its new place.
    EXPECT_EQ(primera.iPos, 1);
    Correr(1.05);
    // Position 0 is the newest ball's own place, so `iPos` 1 matches entry 0 of the earlier
    // places.
    const engine::Node& previo = *mesa->views.lNumAnterioresPos[0];
    EXPECT_NEAR(primera.GetNode().position.x, previo.position.x, 0.5f);
    EXPECT_NEAR(primera.GetNode().scale.x, 0.2f, 1e-3);
}

TEST_F(Bolas, AfterTheSixthBallTheFirstFliesToTheBoardButtonAndReturnsToThePool) {
    Empezar({});
    const int nums[] = {4, 19, 33, 50, 66};
    for (int n : nums) {
        MostrarNumero(n);
        Correr(1.2);
    }
    // New balls enter at the front, which leaves the first one drawn, 4, at the back.
    Ctrl_NumeroSalido* primera = mesa->views.lNumerosSalidos.back();
    ASSERT_EQ(primera->numero, 4);
    MostrarNumero(72);
    EXPECT_EQ(mesa->views.lNumerosSalidos.size(), 5u);
    EXPECT_EQ(std::count(mesa->views.lNumerosSalidos.begin(), mesa->views.lNumerosSalidos.end(), primera), 0);
    EXPECT_TRUE(primera->Saliendo());
    // One past the last place on the table: the five that stay hold 0 to 4.
    EXPECT_EQ(primera->iPos, 5);
    for (size_t i = 0; i < mesa->views.lNumerosSalidos.size(); ++i)
        EXPECT_EQ(mesa->views.lNumerosSalidos[i]->iPos, static_cast<int>(i));
    // Just short of the full second: the display is still visible, but tiny and close to the
    // button. The 0.2 that follows carries it past the end.
    Correr(0.9);
    EXPECT_TRUE(primera->GetNode().IsActiveSelf());
    EXPECT_LT(primera->GetNode().scale.x, 0.1f);
    const engine::Vec2 boton = mesa->views.botVerNumeros->WorldCenter();
    EXPECT_LT((primera->GetNode().WorldCenter() - boton).Length(), 40.0f);
    Correr(0.2);
    EXPECT_FALSE(primera->GetNode().IsActiveSelf());
    // Six displays less the five still on the table.
    EXPECT_EQ(Pool().NumLibres(), 1);
    ComprobarNingunaPerdida();
}

TEST_F(Bolas, TheLeavingBallReturnsAfterOneSecondOfRealTimeEvenWhenPaused) {
    Empezar({});
    // No frame runs between these balls, so the sixth has only just pushed out the first when the
    // pause begins.
    for (int n : {1, 2, 3, 4, 5, 6})
        MostrarNumero(n);
    mesa->SetPausa(true);
    Correr(1.1);
    EXPECT_EQ(Pool().NumLibres(), 1);
}

TEST_F(Bolas, ManyBallsAtOnceNeverLoseADisplay) {
    Empezar({});
    // An online guest catching up shows many numbers within one frame.
    for (int n = 1; n <= 14; ++n) {
        MostrarNumero(n);
        ComprobarNingunaPerdida();
    }
    ASSERT_EQ(mesa->views.lNumerosSalidos.size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        ASSERT_NE(mesa->views.lNumerosSalidos[i], nullptr);
        // Newest first: 14 at index 0, down to 10 at index 4.
        EXPECT_EQ(mesa->views.lNumerosSalidos[i]->numero, 14 - static_cast<int>(i));
        EXPECT_TRUE(mesa->views.lNumerosSalidos[i]->GetNode().IsActiveSelf());
    }
    // A set of pointers shows that no display fills two places, which the numbers alone would not
    // prove if they were checked at different moments.
    std::set<Ctrl_NumeroSalido*> distintos(mesa->views.lNumerosSalidos.begin(), mesa->views.lNumerosSalidos.end());
    EXPECT_EQ(distintos.size(), 5u);
    // The pool did not grow: the leaving displays were taken back.
    EXPECT_EQ(Pool().lBolas.size(), 6u);
    Correr(1.2);
    EXPECT_EQ(Pool().NumLibres(), 1);
    ComprobarNingunaPerdida();
}

TEST_F(Bolas, BallsHalfASecondApartKeepEveryDisplay) {
    Empezar({});
    for (int n = 20; n < 40; ++n) {
        MostrarNumero(n);
        // Half the time a flight takes, so a display is still on its way out when the next ball
        // needs one.
        Correr(0.5);
        ComprobarNingunaPerdida();
        ASSERT_EQ(mesa->views.lNumerosSalidos.front()->numero, n);
    }
}

TEST_F(Bolas, ObtBolaGivesNoneWhenEveryDisplayIsInUse) {
    Empezar({});
    for (int i = 0; i < 6; ++i)
        ASSERT_NE(Pool().ObtBola(), nullptr);
    // An exhausted pool answers null and does not grow.
    EXPECT_EQ(Pool().ObtBola(), nullptr);
    Pool().DevolverBola(Pool().lBolas[2]);
    // With a single display free, the answer can only be the one just returned.
    EXPECT_EQ(Pool().ObtBola(), Pool().lBolas[2]);
}

struct CasoBola {
    int num;
    int sprite;
    const char* letra;
};

TEST_F(Bolas, BallPictureAndLetterFollowTheColumn) {
    // Both edges of each column, where an off-by-one would show: 15 is still B and 16 is already
    // I.
    const CasoBola casos[] = {{1, 0, "B"},  {15, 0, "B"}, {16, 1, "I"}, {30, 1, "I"}, {31, 2, "N"},
                              {45, 2, "N"}, {46, 3, "G"}, {60, 3, "G"}, {61, 4, "O"}, {75, 4, "O"}};
    Empezar({});
    for (const CasoBola& c : casos) {
        EXPECT_EQ(Ctrl_NumeroSalido::IndiceSprite(c.num), c.sprite) << c.num;
        MostrarNumero(c.num);
        Ctrl_NumeroSalido& b = *mesa->views.lNumerosSalidos.front();
        EXPECT_EQ(b.imgBola->textureRef, TexturasMesa::Bola(c.sprite)) << c.num;
        EXPECT_EQ(b.txtLetra->text, c.letra) << c.num;
    }
    // Numbers just outside 1 to 75 have no letter.
    EXPECT_EQ(Ctrl_NumeroSalido::LetraColumna(0), "");
    EXPECT_EQ(Ctrl_NumeroSalido::LetraColumna(76), "");
}

TEST_F(Bolas, BoardCirclesDrawnNumbersAndIgnoresOthers) {
    Empezar({});
    Ctrl_MatrizNumeros& m = *mesa->views.matrizNumerosSalidos;
    ASSERT_EQ(m.lNumeros.size(), 75u);
    MostrarNumero(31);
    // Number n sits at index n - 1, so 31 is entry 30.
    EXPECT_TRUE(m.lNumeros[30]->marcado);
    EXPECT_TRUE(m.lNumeros[30]->goCirculo->IsActiveSelf());
    EXPECT_EQ(m.lNumeros[30]->txtNum->color, engine::Color::White());
    int marcados = 0;
    for (auto* c : m.lNumeros)
        marcados += c->marcado ? 1 : 0;
    EXPECT_EQ(marcados, 1);
    // Out-of-range numbers must be ignored without touching a cell; the count below stays at one.
    m.MarcarNumeros(0);
    m.MarcarNumeros(76);
    m.MarcarNumeros(-5);
    marcados = 0;
    for (auto* c : m.lNumeros)
        marcados += c->marcado ? 1 : 0;
    EXPECT_EQ(marcados, 1);
}

TEST_F(Bolas, OpeningTheBoardWritesItsNumbersSetsTheFlagAndSendsTheTap) {
    Empezar({});
    engine::Input::Click(*mesa->views.botVerNumeros);
    Frame();
    Ctrl_MatrizNumeros& m = *mesa->views.matrizNumerosSalidos;
    EXPECT_TRUE(m.Abierto());
    EXPECT_TRUE(mesa->model.IsPopUpActive(InGamePopups::Matrix));
    EXPECT_EQ(m.lNumeros[0]->txtNum->text, "1");
    EXPECT_EQ(m.lNumeros[74]->txtNum->text, "75");
    EXPECT_TRUE(m.goBotCorregir->IsActiveSelf()) << "solo games offer the correction";
    const auto taps = Analitica("button_tap");
    ASSERT_FALSE(taps.empty());
    // The empty fallback turns a missing parameter into a failed comparison.
    EXPECT_EQ(taps.back()["params"].value("button_name", ""), "numbers_already_drawn_btn");
    EXPECT_EQ(taps.back()["params"].value("screen_name", ""), "gameplay_screen");
}

TEST_F(Bolas, BackKeyClosesTheBoardWithoutOpeningThePause) {
    Empezar({});
    mesa->views.matrizNumerosSalidos->Abrir();
    Frame();
    // The board takes this press and also releases its popup flag. The pause opens only on the
    // second press, once nothing else is open.
    eng->GetInput().BackKey();
    Frame();
    EXPECT_FALSE(mesa->views.matrizNumerosSalidos->Abierto());
    EXPECT_FALSE(mesa->model.IsPopUpActive(InGamePopups::Matrix));
    EXPECT_FALSE(mesa->views.puPausa->IsActiveSelf());
    // The next press, with nothing open, pauses.
    eng->GetInput().BackKey();
    Frame();
    EXPECT_TRUE(mesa->views.puPausa->IsActiveSelf());
}

TEST_F(Bolas, CorrectionButtonStartsTheCorrectionAndCloses) {
    Empezar({});
    Ctrl_Carton& c = Carton0();
    Ctrl_NumCarton& celda = *c.lNumCarton[0];
    // Nothing has been drawn yet, so this mark is a mistake for the correction to undo.
    celda.ClickNumero(); // wrong: not drawn
    mesa->views.matrizNumerosSalidos->Abrir();
    engine::Input::Click(*mesa->views.matrizNumerosSalidos->goBotCorregir);
    Frame();
    EXPECT_FALSE(mesa->views.matrizNumerosSalidos->Abierto());
    EXPECT_FALSE(mesa->model.IsPopUpActive(InGamePopups::Matrix));
    // The mark is not expected to vanish at once; the correction gets a second to run.
    Correr(1.0);
    EXPECT_FALSE(celda.tachado);
    const auto taps = Analitica("button_tap");
    ASSERT_FALSE(taps.empty());
    EXPECT_EQ(taps.back()["params"].value("button_name", ""), "rewarded_correct_btn");
}

// Adds the game mode as a parameter to the same fixture, so each mode gets its own table.
class BolasSinCorreccion : public Bolas, public ::testing::WithParamInterface<eTipo_partida> {};

TEST_P(BolasSinCorreccion, BoardHidesTheCorrectionOutsideSoloGames) {
    Config cfg;
    cfg.tipo = GetParam();
    Empezar(cfg);
    mesa->views.matrizNumerosSalidos->Abrir();
    EXPECT_FALSE(mesa->views.matrizNumerosSalidos->goBotCorregir->IsActiveSelf());
}

INSTANTIATE_TEST_SUITE_P(Modos, BolasSinCorreccion, ::testing::Values(eTipo_partida::tutorial, eTipo_partida::multi),
                         [](const auto& info) {
                             // Names the two cases in the test list; `multi` appears there as
                             // "online".
                             return info.param == eTipo_partida::tutorial ? "tutorial" : "online";
                         });

} // namespace
