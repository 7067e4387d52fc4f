// What the table tells a first-time player: the question before leaving, why a press of BINGO!
// found nothing, the "one to go" rings, the board's last ball and calls in order, the automatic
// marking chosen in settings, the coach marks of the tutorial and the won prizes' names.

#include "test_views_fixture.h"

#include "engine/CanvasGroup.h"
#include "engine/Input.h"
#include "engine/Label.h"
#include "engine/Time.h"
#include "table/CallHistory.h"
#include "table/CoachMarks.h"
#include "table/OneToGo.h"
#include "table/OwnName.h"
#include "table/PopupsMesa.h"
#include "table/WrongClaim.h"

#include <filesystem>

using namespace vistastest;
using mesatest::Config;

namespace {

class Feedback : public VistasTest {
protected:
    void SetUp() override {
        VistasTest::SetUp();
        intervaloLargo = true;
        conTextos = true;
        std::filesystem::copy_file(std::string(BINGO_SOURCE_DIR) + "/assets/Texts.csv", root / "assets" / "Texts.csv",
                                   std::filesystem::copy_options::overwrite_existing);
    }
    PausePopup& Pausa() { return *mesa->views.puPausa->GetComponent<PausePopup>(); }
    engine::Node* EnPausa(const std::string& path) { return mesa->views.puPausa->Find(path); }
    void Tocar(engine::Node* n) {
        ASSERT_NE(n, nullptr);
        engine::Input::Click(*n);
        Frame();
    }
    std::string TextoAviso() { return mesa->views.goNoPremio->Find("Texto")->GetComponent<engine::Label>()->text; }
    /// Every ring child shown on card 0, as cell indexes.
    std::vector<int> Anillos() {
        std::vector<int> out;
        for (int i = 0; i < 25; ++i)
            if (Carton0().lNumCarton[static_cast<size_t>(i)]->GetNode().FindChild("OneToGo")->IsActiveSelf())
                out.push_back(i);
        return out;
    }
};

// ---------------------------------------------------------------- leaving asks first

TEST_F(Feedback, LeavingFromThePauseAsksFirstAndStaysUntilConfirmed) {
    Empezar({});
    mesa->SetPausa(true);
    Frame();
    engine::Node* pregunta = EnPausa("Panel/ConfirmarSalida");
    ASSERT_NE(pregunta, nullptr);
    EXPECT_FALSE(pregunta->IsActiveSelf());
    Tocar(EnPausa("Panel/Salir"));
    EXPECT_TRUE(pregunta->IsActiveSelf());
    EXPECT_TRUE(Eventos("leave_table").empty());
    EXPECT_NE(pregunta->Find("Aviso")->GetComponent<engine::Label>()->text.find("lost"), std::string::npos);
    // "Keep playing": the question goes, the game stays paused.
    Tocar(pregunta->Find("Quedarse"));
    EXPECT_FALSE(pregunta->IsActiveSelf());
    EXPECT_TRUE(mesa->model.IsPopUpActive(InGamePopups::Pause));
    // The back key answers the question before it closes the pause.
    Tocar(EnPausa("Panel/Salir"));
    eng->GetInput().BackKey();
    Frame();
    EXPECT_FALSE(pregunta->IsActiveSelf());
    EXPECT_TRUE(mesa->views.puPausa->IsActiveSelf());
    // Confirmed: the table is left as before.
    Tocar(EnPausa("Panel/Salir"));
    Tocar(pregunta->Find("Salir"));
    EXPECT_EQ(Eventos("leave_table").size(), 1u);
    EXPECT_EQ(Analitica("button_tap").back()["params"].value("button_name", ""), "back_btn");
}

TEST_F(Feedback, FixMyMarksIsInThePauseOfASoloGameOnly) {
    Empezar({});
    FijarCartones();
    Celda(Carton0(), 0, 0).ClickNumero(); // marked but never drawn: a wrong mark
    mesa->SetPausa(true);
    Frame();
    ASSERT_TRUE(EnPausa("Panel/Corregir")->IsActiveSelf());
    Tocar(EnPausa("Panel/Corregir"));
    EXPECT_FALSE(mesa->model.IsPopUpActive(InGamePopups::Pause));
    EXPECT_EQ(Analitica("button_tap").back()["params"].value("button_name", ""), "rewarded_correct_btn");
    Correr(1.5);
    EXPECT_FALSE(Celda(Carton0(), 0, 0).tachado);
}

TEST_F(Feedback, FixMyMarksIsNotOfferedInTheTutorial) {
    Empezar({.tipo = eTipo_partida::tutorial});
    mesa->SetPausa(true);
    Frame();
    EXPECT_FALSE(EnPausa("Panel/Corregir")->IsActiveSelf());
}

// ---------------------------------------------------------------- why a press found nothing

TEST_F(Feedback, WrongPressNamesItsReason) {
    struct Caso {
        const char* nombre;
        bool fila0, columna0;         // drawn on card 0
        std::vector<ePremio> tomados; // taken by someone else
        std::string razon, texto;
    };
    const std::vector<Caso> casos = {
        {"nothing met", false, false, {}, "none", "No prize on your cards yet"},
        {"only a taken prize met", true, false, {ePremio::line}, "taken:line", "Line is already won"},
        {"two taken prizes met: the more valuable one is named",
         true,
         true,
         {ePremio::line, ePremio::column},
         "taken:column",
         "Column is already won"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        TearDown();
        SetUp();
        Empezar({});
        FijarCartones();
        if (c.fila0)
            Sacar(Fila(Carton0().carton, 0));
        if (c.columna0)
            Sacar(Columna(Carton0().carton, 0));
        for (ePremio p : c.tomados)
            mesa->QuitarPremio(p, "someone");
        mesa->ClickBingo();
        Frame();
        const auto razones = Eventos("wrong_claim");
        ASSERT_EQ(razones.size(), 1u);
        EXPECT_EQ(razones[0].value("reason", ""), c.razon);
        EXPECT_EQ(TextoAviso(), c.texto);
        EXPECT_TRUE(mesa->views.goNoPremio->IsActiveSelf());
    }
}

TEST_F(Feedback, APressWithAnOpenPrizeIsNoWrongPress) {
    Empezar({});
    FijarCartones();
    Sacar(Fila(Carton0().carton, 0));
    mesa->QuitarPremio(ePremio::column, "someone"); // taken, but not what the cards meet
    mesa->ClickBingo();
    Frame();
    EXPECT_TRUE(Eventos("wrong_claim").empty());
    EXPECT_EQ(mesa->model.lPremiosGanadosPlayer, std::vector<ePremio>{ePremio::line});
}

TEST_F(Feedback, TheLockCountdownIsLargeAndOutsideTheDimmedButton) {
    Empezar({});
    mesa->ClickBingo();
    Correr(0.6);
    engine::Label* cuenta = mesa->views.txtBingoCuentaAtras;
    ASSERT_TRUE(cuenta->GetNode().IsActiveInHierarchy());
    EXPECT_EQ(cuenta->text, "3");
    EXPECT_GE(cuenta->fontSize, 80.0f);
    EXPECT_NEAR(mesa->views.cgBingo->alpha, 0.4f, 1e-4);
    // No dimmed group between the countdown and the screen.
    for (engine::Node* n = &cuenta->GetNode(); n; n = n->GetParent())
        EXPECT_NE(n->GetComponent<engine::CanvasGroup>(), mesa->views.cgBingo) << n->Name();
}

// ---------------------------------------------------------------- one to go

// The fixture card: column c holds 15c+1 … 15c+5 from the top, free centre.
TEST_F(Feedback, OneToGoRingsTheCellThatWouldCompleteAnOpenPrize) {
    const Carton c = CartonFijo();
    const std::vector<ePremio> todos{ePremio::line,    ePremio::column,  ePremio::diagonal,
                                     ePremio::corners, ePremio::outline, ePremio::bingo};
    struct Caso {
        const char* nombre;
        std::vector<int> sacadas;
        std::vector<ePremio> abiertos;
        std::vector<int> anillos;
    };
    const std::vector<Caso> casos = {
        {"nothing drawn", {}, todos, {}},
        // Row 0 is 1, 16, 31, 46, 61: four drawn, 61 (cell 4) completes the line.
        {"four of a row", {1, 16, 31, 46}, todos, {4}},
        {"the line is taken", {1, 16, 31, 46}, {ePremio::column, ePremio::diagonal}, {}},
        // Corners are 1, 61, 5 and 65 (cell 24).
        {"three corners", {1, 61, 5}, todos, {24}},
        // The falling diagonal is 1, 17, the free centre, 49 and 65.
        {"three of a diagonal and the free centre", {1, 17, 49}, todos, {24}},
        // A prize already met rings nothing for itself (the player should claim).
        {"line met, nothing else near", {1, 16, 31, 46, 61}, todos, {}},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.nombre);
        MesaBingo mesa;
        mesa.bingo.Iniciar(75);
        for (int n : k.sacadas)
            mesa.bingo.lBolasSalidas.insert(mesa.bingo.lBolasSalidas.begin(), n);
        const auto celdas = OneToGoCells(c, mesa, k.abiertos);
        std::vector<int> anillos;
        for (int i = 0; i < 25; ++i)
            if (celdas[static_cast<size_t>(i)])
                anillos.push_back(i);
        EXPECT_EQ(anillos, k.anillos);
    }
}

TEST_F(Feedback, RingsFollowTheBallsAndTheSettingTurnsThemOff) {
    Empezar({});
    FijarCartones();
    Sacar({1, 16, 31, 46});
    Frame();
    EXPECT_EQ(Anillos(), std::vector<int>{4});
    mesa->QuitarPremio(ePremio::line, "someone");
    Frame();
    EXPECT_TRUE(Anillos().empty());

    TearDown();
    SetUp();
    SetPref(PrefsKeys::oneToGoRings, 0);
    Empezar({});
    FijarCartones();
    Sacar({1, 16, 31, 46});
    Frame();
    EXPECT_TRUE(Anillos().empty());
}

// ---------------------------------------------------------------- the board

TEST(CallHistoryText, NamesBallsByColumnAndListsTheCallsOldestFirst) {
    EXPECT_EQ(CallHistory::BallName(1), "B 1");
    EXPECT_EQ(CallHistory::BallName(30), "I 30");
    EXPECT_EQ(CallHistory::BallName(75), "O 75");
    EXPECT_EQ(CallHistory::BallName(0), "");
    EXPECT_EQ(CallHistory::BallName(76), "");
    EXPECT_EQ(CallHistory::CallsInOrder({33, 5}), "1. B 5    2. N 33");
    EXPECT_EQ(CallHistory::CallsInOrder({}), "");
}

TEST_F(Feedback, BoardShowsTheLastBallAndOnRequestTheCallsInOrder) {
    Empezar({});
    MostrarNumero(5);
    MostrarNumero(47);
    mesa->views.matrizNumerosSalidos->Abrir();
    Frame();
    auto* historial = mesa->views.matrizNumerosSalidos->goPanel->GetComponent<CallHistory>();
    ASSERT_NE(historial, nullptr);
    EXPECT_EQ(historial->txtLast->text, "G 47");
    EXPECT_FALSE(historial->ListShown());
    Tocar(mesa->views.matrizNumerosSalidos->goPanel->Find("Panel/VerOrden"));
    EXPECT_TRUE(historial->ListShown());
    EXPECT_EQ(historial->txtList->text, "1. B 5    2. G 47");
    MostrarNumero(70);
    Frame();
    EXPECT_EQ(historial->txtLast->text, "O 70");
    EXPECT_EQ(historial->txtList->text, "1. B 5    2. G 47    3. O 70");
}

// ---------------------------------------------------------------- automatic marking

TEST_F(Feedback, TheStoredAutoMarkChoiceDecidesTheTablesAutomaticMarking) {
    struct Caso {
        int guardado; // -1: never chosen
        bool contenido, esperado;
    };
    for (const Caso c : {Caso{-1, false, false}, Caso{-1, true, true}, Caso{1, false, true}, Caso{0, true, false}}) {
        SCOPED_TRACE(std::to_string(c.guardado) + (c.contenido ? " content on" : " content off"));
        TearDown();
        SetUp();
        if (c.guardado >= 0)
            SetPref(PrefsKeys::autoMark, c.guardado);
        Construir({});
        mesa->model.autoPlay = c.contenido;
        Correr(1.5);
        EXPECT_EQ(mesa->model.autoPlay, c.esperado);
        // The next ball is 1, on the card's first cell: the table marks it only when on.
        FijarCartones();
        mesa->model.bingo.lBolasRestantes = {1};
        mesa->SacarBola();
        Frame();
        EXPECT_EQ(Celda(Carton0(), 0, 0).tachado, c.esperado);
    }
}

// ---------------------------------------------------------------- prize indicators

TEST_F(Feedback, ATakenIndicatorKeepsItsPrizeName) {
    Empezar({});
    mesa->QuitarPremio(ePremio::corners, "someone");
    Frame();
    Ctrl_PremioDisponible* ind = nullptr;
    for (auto* i : mesa->views.lIndicadoresPremios)
        if (i->premio == ePremio::corners)
            ind = i;
    ASSERT_NE(ind, nullptr);
    ASSERT_TRUE(ind->goPremioCogido->IsActiveSelf());
    engine::Node* nombre = ind->goPremioCogido->FindChild("Nombre");
    ASSERT_NE(nombre, nullptr);
    EXPECT_TRUE(nombre->IsActiveInHierarchy());
    // The same name the open indicator shows.
    EXPECT_EQ(nombre->GetComponent<engine::Label>()->text, "Corners");
    EXPECT_EQ(nombre->GetComponent<engine::Label>()->text,
              ind->GetNode().FindChild("Nombre")->GetComponent<engine::Label>()->text);
}

// ---------------------------------------------------------------- the player's own name

TEST_F(Feedback, ThePlayersOwnNameIsYouWhileNoneIsSet) {
    Empezar({});
    for (const char* sinNombre : {"", "   ", "--sinnombre", "--noname"})
        EXPECT_EQ(OwnDisplayName(sinNombre), "You") << '"' << sinNombre << '"';
    EXPECT_EQ(OwnDisplayName("Ana"), "Ana");
    GameManager::Instance->language_ = LanguageCode::DE;
    EXPECT_EQ(OwnDisplayName(""), "Du");
    // Someone else without a name is a player, in the interface's language.
    for (const char* sinNombre : {"", "--sinnombre", "--noname"})
        EXPECT_EQ(OtherDisplayName(sinNombre), "Spieler") << '"' << sinNombre << '"';
    EXPECT_EQ(OtherDisplayName("Ana"), "Ana");
    // The claim record keeps the placeholder; the banner shows "You".
    GameManager::Instance->language_ = LanguageCode::EN;
    FijarCartones();
    Sacar(Fila(Carton0().carton, 0));
    EXPECT_EQ(mesa->ObtPremioCantadoJugador().at("usuarioNombre"), "--sinnombre");
    mesa->ClickBingo();
    Correr(0.1);
    EXPECT_EQ(mesa->views.premioGanado->txtNombreUsuario->text, "You");
}

// ---------------------------------------------------------------- coach marks

class Coach : public Feedback {
protected:
    CoachMarks& Marcas() { return *eng->Scenes().ActiveScene().Find("Coach")->GetComponent<CoachMarks>(); }
    std::vector<std::string> Pasos() {
        std::vector<std::string> out;
        for (const auto& e : Eventos("coach"))
            out.push_back(e.value("step", ""));
        return out;
    }
    /// A number of card 0 that is not drawn yet, drawn and shown.
    int SacarDelCarton(int fila, int col) {
        const int n = Carton0().carton.mNumeros[static_cast<size_t>(fila)][static_cast<size_t>(col)];
        MostrarNumero(n);
        return n;
    }
};

TEST_F(Coach, WalksThroughTheTutorialEachStepOnceAndNotAgainAfterARestart) {
    Empezar({.tipo = eTipo_partida::tutorial});
    FijarCartones();
    Frame();
    EXPECT_FALSE(Marcas().Shown().has_value());
    // The newest ball on the card: its number and the cell to tap.
    const int n = SacarDelCarton(0, 0);
    Correr(0.1);
    ASSERT_EQ(Marcas().Shown(), CoachStep::Ball);
    EXPECT_NE(Marcas().txtBubble->text.find(std::to_string(n)), std::string::npos);
    EXPECT_TRUE(Marcas().goRing->IsActiveSelf());
    Celda(Carton0(), 0, 0).ClickNumero();
    Correr(0.1);
    EXPECT_FALSE(Marcas().Shown().has_value());
    EXPECT_TRUE(CoachMarks::StepDone(CoachStep::Ball));
    // A prize met: the BINGO button, done by the claim.
    Sacar(Fila(Carton0().carton, 0));
    Correr(1.5);
    ASSERT_EQ(Marcas().Shown(), CoachStep::Bingo);
    mesa->ClickBingo();
    Correr(1.5);
    // The board, done by opening it.
    ASSERT_EQ(Marcas().Shown(), CoachStep::Board);
    mesa->views.matrizNumerosSalidos->Abrir();
    Frame();
    mesa->views.matrizNumerosSalidos->Cerrar();
    Correr(1.5);
    // The prize list: dismissed with its "Got it".
    ASSERT_EQ(Marcas().Shown(), CoachStep::Prizes);
    Tocar(Marcas().goBubble->Find("Ok"));
    Correr(1.5);
    ASSERT_EQ(Marcas().Shown(), CoachStep::Leave);
    EXPECT_EQ(Pasos(), (std::vector<std::string>{"ball", "bingo", "board", "prizes", "leave"}));

    // A restart on the same data folder: the prefs are read back from disk.
    const std::string antes = tracePath;
    engine::Trace::Close();
    mesa = nullptr;
    gm = nullptr;
    clock.reset();
    eng.reset();
    eventos.reset();
    engine::PlayerPrefs::ResetShared();
    engine::EncryptedPrefs::CloseShared();
    AbrirEntorno();
    ASSERT_NE(tracePath, "");
    Empezar({.tipo = eTipo_partida::tutorial});
    FijarCartones();
    SacarDelCarton(1, 1);
    Sacar(Fila(Carton0().carton, 0));
    Correr(5.0);
    EXPECT_TRUE(CoachMarks::AllDone());
    EXPECT_FALSE(Marcas().Shown().has_value());
    EXPECT_TRUE(Pasos().empty());
}

TEST_F(Coach, SkipEndsEveryTipAndNoOtherGameShowsThem) {
    Empezar({.tipo = eTipo_partida::tutorial});
    FijarCartones();
    SacarDelCarton(0, 0);
    Correr(0.1);
    ASSERT_EQ(Marcas().Shown(), CoachStep::Ball);
    Tocar(Marcas().goBubble->Find("Saltar"));
    EXPECT_TRUE(CoachMarks::AllDone());
    EXPECT_FALSE(Marcas().goBubble->IsActiveSelf());
    EXPECT_EQ(Eventos("coach_skip").size(), 1u);

    TearDown();
    SetUp();
    Empezar({});
    FijarCartones();
    SacarDelCarton(0, 0);
    Correr(1.0);
    EXPECT_TRUE(Pasos().empty()); // a solo game has no coach marks
}

TEST_F(Coach, ATipCoveredByAPopupWaitsAndLeavingCountsItAsSeen) {
    Empezar({.tipo = eTipo_partida::tutorial});
    FijarCartones();
    SacarDelCarton(0, 0);
    Correr(0.1);
    ASSERT_EQ(Marcas().Shown(), CoachStep::Ball);
    mesa->MostrarPopUpPremios(true);
    Frame();
    EXPECT_FALSE(Marcas().goBubble->IsActiveSelf());
    mesa->MostrarPopUpPremios(false);
    Frame();
    EXPECT_TRUE(Marcas().goBubble->IsActiveSelf());
    mesa->ClickBack();
    Correr(1.5);
    EXPECT_TRUE(CoachMarks::StepDone(CoachStep::Ball));
    EXPECT_FALSE(CoachMarks::StepDone(CoachStep::Bingo));
}

} // namespace
