// Card views and cells on the real table scene: layout, marking by tap and automatically, won
// cells locked, wrong marks and the correction with its all-correct popup.

#include "test_views_fixture.h"

#include "engine/Image.h"
#include "engine/Label.h"
#include "ui/EstiloMesa.h"

using namespace vistastest;
using mesatest::Config;

namespace {

// The tests build the table with a chosen number of cards, bring cells to a known state by drawing
// numbers or clicking, run the scene for a measured time and read back flags, colours and node
// states. Two pieces of state meet here: the drawn balls in the bingo model, and the tachado and
// premiado flags kept by each cell. Tests that rely on particular cells start with EmpezarFijo,
// which has to run before a cell's number is read because it rewrites the cells. Waits passed to
// Correr are chosen to fall just before or after a timed step.
class VistaCarton : public VistasTest {
protected:
    void SetUp() override {
        VistasTest::SetUp();
        // Has to be set before Construir or Empezar, since ConstruirEscena reads it while building
        // the scene and then raises fTiempoEntreBolas to 600, far beyond the time any test here
        // runs.
        intervaloLargo = true; // balls are drawn by hand here
    }
    /// Empezar, then gives the shown cards fixed numbers and writes them into the cells.
    void EmpezarFijo(const Config& cfg) {
        // Empezar runs 0.3 * 4 + 0.6 = 1.8 s, long enough for four cards to appear, so the views
        // already hold their cards when the numbers are replaced.
        Empezar(cfg);
        FijarCartones();
        for (Ctrl_Carton* c : mesa->views.lCartones)
            c->IniciarCarton();
    }
};

TEST_F(VistaCarton, CellsAreLaidOutInRowOrderWithTheFreeCentreMarked) {
    EmpezarFijo({.numCartones = 1});
    Ctrl_Carton& c = Carton0();
    // Fatal on purpose: the loop and the fixed indices below would read past the end of a shorter
    // list.
    ASSERT_EQ(c.lNumCarton.size(), 25u);
    for (int i = 0; i < 25; ++i) {
        const Ctrl_NumCarton& celda = *c.lNumCarton[static_cast<size_t>(i)];
        // Index i maps to row i / 5 and column i % 5, the inverse of the fila * 5 + col used by
        // Celda; index 7 is row 1, column 2.
        EXPECT_EQ(celda.fila, i / 5);
        EXPECT_EQ(celda.columna, i % 5);
        EXPECT_EQ(celda.numero, c.carton.mNumeros[i / 5][i % 5]);
    }
    // Index 12 is 2 * 5 + 2, the middle cell. It holds 0 instead of a ball number and starts out
    // marked.
    const Ctrl_NumCarton& centro = *c.lNumCarton[12];
    EXPECT_EQ(centro.numero, 0);
    EXPECT_TRUE(centro.tachado);
    EXPECT_TRUE(centro.goCasillaEspecial->IsActiveSelf());
    EXPECT_FALSE(centro.goCasillaNormal->IsActiveSelf());
    const Ctrl_NumCarton& otra = *c.lNumCarton[0];
    EXPECT_FALSE(otra.tachado);
    EXPECT_TRUE(otra.goCasillaNormal->IsActiveSelf());
    EXPECT_EQ(otra.txtNum->text, std::to_string(otra.numero));
}

TEST_F(VistaCarton, ViewsMakeTheirCardOnlyWhenShown) {
    Construir({.numCartones = 2});
    Frame();
    // Shown one every 0.3 s: none at first, then in list order.
    EXPECT_FALSE(mesa->views.lCartones[0]->CartonIniciado());
    // 0.35 s is past the first card's turn at 0.3 s but short of the second's at 0.6 s; the
    // further 0.3 s below brings the total to 0.65 s.
    Correr(0.35);
    EXPECT_TRUE(mesa->views.lCartones[0]->CartonIniciado());
    EXPECT_FALSE(mesa->views.lCartones[1]->CartonIniciado());
    Correr(0.3);
    EXPECT_TRUE(mesa->views.lCartones[1]->CartonIniciado());
    EXPECT_TRUE(mesa->views.lCartones[1]->carton.EstaGenerado());
}

TEST_F(VistaCarton, OneCardIsShownLargeAndFourCardsSmaller) {
    Empezar({.numCartones = 1});
    ASSERT_EQ(mesa->views.lCartones.size(), 1u);
    const engine::Rect uno = Carton0().GetNode().WorldRect();
    EXPECT_NEAR(Carton0().GetNode().scale.x, 1.0f, 1e-6);
    // Tap targets of the single card are at least 88 design pixels.
    EXPECT_GE(Celda(Carton0(), 0, 0).GetNode().WorldRect().w, EstiloMesa::kTactilMin);
    // The card sits inside the screen, below the prize indicators and above the button.
    EXPECT_GE(uno.x, 0.0f);
    EXPECT_LE(uno.x + uno.w, 720.0f);
    EXPECT_GE(uno.y, 412.0f);
    EXPECT_LE(uno.y + uno.h, 1120.0f);
}

TEST_F(VistaCarton, FourCardsDoNotOverlap) {
    Empezar({.numCartones = 4});
    ASSERT_EQ(mesa->views.lCartones.size(), 4u);
    std::vector<engine::Rect> r;
    for (Ctrl_Carton* c : mesa->views.lCartones)
        r.push_back(c->GetNode().WorldRect());
    for (size_t i = 0; i < r.size(); ++i) {
        EXPECT_GE(r[i].y, 412.0f);
        EXPECT_LE(r[i].y + r[i].h, 1120.0f);
        // Starting at i + 1 compares each pair once, six pairs for four cards, and never a card
        // with itself.
        for (size_t j = i + 1; j < r.size(); ++j) {
            const engine::Rect o = r[i].Intersect(r[j]);
            // An intersection with no width or no height is empty, so cards that merely share an
            // edge pass.
            EXPECT_TRUE(o.w <= 0.0f || o.h <= 0.0f) << i << " overlaps " << j;
        }
    }
}

TEST_F(VistaCarton, TapBetweenTwoCellsOfASmallCardMarksOneOfThem) {
    EmpezarFijo({.numCartones = 4});
    Ctrl_NumCarton& a = Celda(Carton0(), 1, 1);
    Ctrl_NumCarton& b = Celda(Carton0(), 1, 2);
    // Halfway between the two faces, in the gap.
    const engine::Vec2 p = (a.GetNode().WorldCenter() + b.GetNode().WorldCenter()) * 0.5f - engine::Vec2{1.0f, 0.0f};
    eng->GetInput().PointerDown(p);
    eng->GetInput().PointerUp(p);
    Frame();
    // The tap is one unit left of the exact midpoint, but either cell is accepted: what matters is
    // that a tap in the gap is not lost.
    EXPECT_TRUE(a.tachado || b.tachado);
}

TEST_F(VistaCarton, TapMarksAnyNumberAndTapAgainUnmarks) {
    EmpezarFijo({.numCartones = 1});
    Ctrl_NumCarton& celda = Celda(Carton0(), 0, 0); // never drawn
    // Guards the premise that a player may mark a number that has not come out.
    ASSERT_FALSE(mesa->model.bingo.BolaSalida(celda.numero));
    // Goes through the input layer to the node, while the second tap below calls ClickNumero
    // directly.
    engine::Input::Click(celda.GetNode());
    Frame();
    EXPECT_TRUE(celda.tachado);
    EXPECT_TRUE(celda.goNumtachado->IsActiveSelf());
    // The dab grows from nothing to full size in 0.15 s and the number turns white.
    EXPECT_LT(celda.m_numTachadoRT->scale.x, 0.6f);
    // Twice the 0.15 s of the animation, so both scales have settled; the number itself ends
    // slightly enlarged, at 1.1.
    Correr(0.3);
    EXPECT_NEAR(celda.m_numTachadoRT->scale.x, 1.0f, 1e-3);
    EXPECT_EQ(celda.txtNum->color, engine::Color::White());
    EXPECT_NEAR(celda.m_txtNumRT->scale.x, 1.1f, 1e-3);
    celda.ClickNumero();
    EXPECT_FALSE(celda.tachado);
    EXPECT_FALSE(celda.goNumtachado->IsActiveSelf());
    EXPECT_EQ(celda.txtNum->color, celda.m_numberColor);
}

TEST_F(VistaCarton, AutomaticMarkingSkipsACellAlreadyMarked) {
    EmpezarFijo({.numCartones = 2});
    Ctrl_NumCarton& a = Celda(*mesa->views.lCartones[0], 1, 0);
    // ClickNumero toggles, so automatic marking that simply clicked this cell again would clear
    // it.
    a.ClickNumero(); // marked by hand beforehand
    const int n = a.numero;
    Sacar({n});
    mesa->AutoJugarBola(n);
    EXPECT_TRUE(a.tachado) << "automatic marking must not unmark";
    // Every card holding the number is marked.
    for (Ctrl_Carton* c : mesa->views.lCartones)
        for (Ctrl_NumCarton* celda : c->lNumCarton)
            if (celda->numero == n) {
                EXPECT_TRUE(celda->tachado);
            }
}

TEST_F(VistaCarton, WonPrizeCellsAreLockedInThePrizeColourOnEveryCardThatMeetsIt) {
    EmpezarFijo({.numCartones = 2});
    // Row 2 of card 0 (through the free centre).
    Sacar(Fila(mesa->views.lCartones[0]->carton, 2));
    ASSERT_TRUE(mesa->views.lCartones[0]->SeCumplePremio(ePremio::line));
    // Taken before the prize is marked. The numbers drawn for card 0 might also complete a line on
    // card 1, so the expected outcome is computed, not assumed.
    const bool segundoCumple = mesa->views.lCartones[1]->SeCumplePremio(ePremio::line);
    mesa->MarcarPremio(ePremio::line);
    for (int col = 0; col < 5; ++col) {
        Ctrl_NumCarton& c = Celda(*mesa->views.lCartones[0], 2, col);
        EXPECT_TRUE(c.premiado) << col;
        EXPECT_TRUE(c.goNumtachado->IsActiveSelf());
        EXPECT_EQ(c.imgNumtachado->color, c.colorPremio);
    }
    // A card that does not meet the prize is left alone.
    int premiadasSegundo = 0;
    for (Ctrl_NumCarton* c : mesa->views.lCartones[1]->lNumCarton)
        premiadasSegundo += c->premiado ? 1 : 0;
    // Holds in both directions: some won cells if the second card meets the line, none if it does
    // not.
    EXPECT_EQ(premiadasSegundo > 0, segundoCumple);
    // Tapping a won cell changes nothing.
    Ctrl_NumCarton& ganada = Celda(*mesa->views.lCartones[0], 2, 0);
    // On an ordinary marked cell this click would remove the mark; premiado is what blocks it.
    ganada.ClickNumero();
    EXPECT_TRUE(ganada.tachado);
    EXPECT_TRUE(ganada.goNumtachado->IsActiveSelf());
}

TEST_F(VistaCarton, TwoCardsMeetingTheSamePrizeAreBothHighlighted) {
    EmpezarFijo({.numCartones = 2});
    // Both cards meet the four corners once their corners are drawn.
    for (Ctrl_Carton* c : mesa->views.lCartones)
        Sacar({c->carton.mNumeros[0][0], c->carton.mNumeros[0][4], c->carton.mNumeros[4][0], c->carton.mNumeros[4][4]});
    // One call on the table covers both cards. The corners sit at indices 0, 4, 20 and 24, and
    // index 1 serves as a neighbour that must stay untouched.
    mesa->MarcarPremio(ePremio::corners);
    for (Ctrl_Carton* c : mesa->views.lCartones) {
        EXPECT_TRUE(c->lNumCarton[0]->premiado);
        EXPECT_TRUE(c->lNumCarton[4]->premiado);
        EXPECT_TRUE(c->lNumCarton[20]->premiado);
        EXPECT_TRUE(c->lNumCarton[24]->premiado);
        EXPECT_FALSE(c->lNumCarton[1]->premiado);
    }
}

// One row of the truth table for CasillaErronea: whether the number is drawn, marked and won, and
// whether that combination counts as wrong.
struct CasoError {
    const char* nombre;
    bool salida;
    bool tachada;
    bool premiada;
    bool erronea;
};

TEST_F(VistaCarton, WrongMarksAreTheOnesThatDifferFromTheDrum) {
    const CasoError casos[] = {
        {"marked, not drawn", false, true, false, true},     {"drawn, not marked", true, false, false, true},
        {"drawn and marked", true, true, false, false},      {"neither", false, false, false, false},
        {"won cell never marked", true, false, true, false},
    };
    EmpezarFijo({.numCartones = 1});
    Ctrl_Carton& c = Carton0();
    // Starting without errors matters, because the loop attributes any card-wide error to the
    // single cell it changes.
    EXPECT_FALSE(c.HayAlgunError());
    for (const CasoError& caso : casos) {
        Ctrl_NumCarton& celda = Celda(c, 3, 1);
        // The flags are written directly because ClickNumero could not produce each combination,
        // such as a won cell without a mark.
        celda.tachado = caso.tachada;
        celda.premiado = caso.premiada;
        auto& drawn = mesa->model.bingo.lBolasSalidas;
        // The cases reuse one cell, so its number is removed first; otherwise a ball drawn in an
        // earlier case would leak into the next, or be listed twice.
        drawn.erase(std::remove(drawn.begin(), drawn.end(), celda.numero), drawn.end());
        if (caso.salida)
            drawn.push_back(celda.numero);
        EXPECT_EQ(c.CasillaErronea(celda), caso.erronea) << caso.nombre;
        // With the other cells undrawn and unmarked, the card's answer must equal this cell's
        // answer.
        EXPECT_EQ(c.HayAlgunError(), caso.erronea) << caso.nombre;
    }
    // The free centre is never wrong, whatever the drum says.
    EXPECT_FALSE(c.CasillaErronea(*c.lNumCarton[12]));
}

TEST_F(VistaCarton, CorrectionWithEveryMarkRightShowsAllCorrectAfterTheCardWaits) {
    EmpezarFijo({.numCartones = 2});
    Sacar({Celda(Carton0(), 0, 0).numero});
    Celda(Carton0(), 0, 0).ClickNumero();
    mesa->StartRoutine(mesa->CorregirBingos());
    // 0.5 s, then 0.25 s for each of the two cards.
    Correr(0.95);
    // The wait totals 0.5 + 2 * 0.25 = 1.0 s: at 0.95 s the popup must still be hidden, and at
    // 1.05 s it must be up.
    EXPECT_FALSE(mesa->views.goAllCorrect->IsActiveSelf());
    EXPECT_FALSE(mesa->model.IsPopUpActive(InGamePopups::AllCorrect));
    Correr(0.1);
    EXPECT_TRUE(mesa->views.goAllCorrect->IsActiveSelf());
    EXPECT_TRUE(mesa->model.IsPopUpActive(InGamePopups::AllCorrect));
}

TEST_F(VistaCarton, CorrectionFlipsTheWrongMarkAndShowsNothing) {
    EmpezarFijo({.numCartones = 1});
    Ctrl_NumCarton& marcadaMal = Celda(Carton0(), 0, 1);
    marcadaMal.ClickNumero(); // marked, never drawn
    Ctrl_NumCarton& sinMarcar = Celda(Carton0(), 4, 3);
    Sacar({sinMarcar.numero}); // drawn, never marked
    mesa->StartRoutine(mesa->CorregirBingos());
    // Well past the 0.5 + 0.25 = 0.75 s a single card needs, so a popup that is still absent was
    // not just late.
    Correr(2.0);
    EXPECT_FALSE(marcadaMal.tachado);
    EXPECT_TRUE(sinMarcar.tachado);
    EXPECT_FALSE(Carton0().HayAlgunError());
    // Errors found during the pass suppress the popup, even though the card has none left by the
    // end.
    EXPECT_FALSE(mesa->views.goAllCorrect->IsActiveSelf());
    EXPECT_FALSE(mesa->model.IsPopUpActive(InGamePopups::AllCorrect));
}

TEST_F(VistaCarton, CorrectionLeavesWonCellsThePlayerNeverMarked) {
    EmpezarFijo({.numCartones = 1});
    Sacar(Columna(Carton0().carton, 0));
    // Called on the card itself, not on the table. Column 0 avoids the free centre, so all five
    // cells have drawn numbers and none was clicked.
    Carton0().MarcarPremio(ePremio::column);
    for (int f = 0; f < 5; ++f)
        ASSERT_TRUE(Celda(Carton0(), f, 0).premiado);
    mesa->StartRoutine(mesa->CorregirBingos());
    Correr(1.0);
    for (int f = 0; f < 5; ++f)
        EXPECT_TRUE(Celda(Carton0(), f, 0).tachado);
    // The popup appearing shows that the correction counted none of the won cells as a wrong mark.
    EXPECT_TRUE(mesa->views.goAllCorrect->IsActiveSelf());
}

} // namespace
