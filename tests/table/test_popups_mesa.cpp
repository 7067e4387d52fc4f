// Prize indicators, the prize banner, the speed panel and the table's popups on the real scene:
// their flags, the back key, and what they do to the game's time.

#include "test_views_fixture.h"

#include "engine/Animator.h"
#include "engine/CanvasGroup.h"
#include "engine/Image.h"
#include "engine/Input.h"
#include "engine/Label.h"
#include "engine/Time.h"
#include "table/Ctrl_BotGame.h"
#include "table/Ctrl_PanelVelocidades.h"
#include "table/Ctrl_TimerInicio.h"
#include "table/PopupsMesa.h"
#include "ui/FotoUsuario.h"

using namespace vistastest;
using mesatest::Config;

namespace {

class Popups : public VistasTest {
protected:
    void SetUp() override {
        VistasTest::SetUp();
        intervaloLargo = true;
    }
    void TearDown() override {
        // Cargador returns a reference to a loader shared by all tests, and some tests install
        // lambdas that capture their locals by reference. Left in place, it would be called with
        // dangling references in a later test.
        FotoUsuario::Cargador() = nullptr;
        VistasTest::TearDown();
    }
    // Looks the indicator up by prize, not by position. It returns a reference, so a missing one
    // throws and fails the test instead of giving a null.
    Ctrl_PremioDisponible& Indicador(ePremio p) {
        for (Ctrl_PremioDisponible* i : mesa->views.lIndicadoresPremios)
            if (i->premio == p)
                return *i;
        throw std::runtime_error("no indicator");
    }
    // The key press is only acted on during a frame, so the two always go together.
    void Atras() {
        eng->GetInput().BackKey();
        Frame();
    }
    // The winner's record as the banner takes it: an id, used for the photo, and a name, used for
    // the text.
    static PremioCantado Registro(const std::string& id, const std::string& nombre) {
        return {{"usuarioId", id}, {"usuarioNombre", nombre}};
    }
};

// ---------------------------------------------------------------- speed panel

TEST_F(Popups, FourPressesOfTheSpeedPanelSetOneAndAHalfTwoHalfAndOne) {
    Empezar({.velocidad = 2.0f}); // the panel starts at 1 whatever is stored
    auto* panel = mesa->views.puPausa->GetComponentInChildren<Ctrl_PanelVelocidades>();
    ASSERT_NE(panel, nullptr);
    // The cycle from 1: up to 1.5 and 2, round to 0.5 and back to 1. Had the stored 2 been used,
    // the first press would give 0.5.
    const float esperadas[] = {1.5f, 2.0f, 0.5f, 1.0f};
    for (float v : esperadas) {
        panel->SiguienteVelocidad();
        EXPECT_FLOAT_EQ(mesa->model.velAct, v);
    }
    EXPECT_EQ(mesa->views.txtVelocidadAct->text, "1x");
}

// Needs no scene, since the text comes from a static function: whole speeds lose their decimals,
// the others keep one.
TEST(PanelVelocidadesTexto, WritesSpeedsAsTheTableShowsThem) {
    EXPECT_EQ(Ctrl_PanelVelocidades::TextoVelocidad(1.0f), "1x");
    EXPECT_EQ(Ctrl_PanelVelocidades::TextoVelocidad(1.5f), "1.5x");
    EXPECT_EQ(Ctrl_PanelVelocidades::TextoVelocidad(0.5f), "0.5x");
    EXPECT_EQ(Ctrl_PanelVelocidades::TextoVelocidad(2.0f), "2x");
}

// ---------------------------------------------------------------- prize indicators

TEST_F(Popups, IndicatorsStartAvailableOnePerPrize) {
    Empezar({});
    // An ASSERT, because the loop below indexes six entries.
    ASSERT_EQ(mesa->views.lIndicadoresPremios.size(), 6u);
    for (int i = 0; i < 6; ++i) {
        // Position and enum value agree, so index 1 is the column and index 3 the corners.
        EXPECT_EQ(mesa->views.lIndicadoresPremios[static_cast<size_t>(i)]->premio, static_cast<ePremio>(i));
        EXPECT_TRUE(mesa->views.lIndicadoresPremios[static_cast<size_t>(i)]->Disponible());
        EXPECT_FALSE(mesa->views.lIndicadoresPremios[static_cast<size_t>(i)]->goPremioCogido->IsActiveSelf());
    }
}

TEST_F(Popups, TakenPrizeShowsTheWinnerAndLoadsTheirPhoto) {
    Empezar({});
    std::vector<std::string> pedidas;
    // Notes the path asked for and delivers no picture, so the test sees the request alone.
    FotoUsuario::Cargador() = [&](const std::string& ruta, engine::Image&) { pedidas.push_back(ruta); };
    Ctrl_PremioDisponible& ind = Indicador(ePremio::diagonal);
    ind.SetGanador("abc123");
    EXPECT_FALSE(ind.Disponible());
    EXPECT_TRUE(ind.goPremioCogido->IsActiveSelf());
    // Later children are drawn over earlier ones, so the overlay must be the last child or the
    // prize's icon would cover it.
    EXPECT_EQ(ind.goPremioCogido->GetParent()->Children().back().get(), ind.goPremioCogido) << "overlay on top";
    ASSERT_EQ(pedidas.size(), 1u);
    EXPECT_EQ(pedidas[0], "usuarios_fotos/abc123.jpg");
}

TEST_F(Popups, WinnerWithoutPhotoKeepsTheDefaultPicture) {
    Empezar({});
    Ctrl_PremioDisponible& ind = Indicador(ePremio::line);
    ind.SetGanador("sin_foto"); // no loader: nothing arrives
    // With no loader the default picture has to be in place already, not set on arrival of a
    // photo.
    EXPECT_EQ(ind.imgGanador->texture, ind.sFotoPorDefecto);
    EXPECT_EQ(ind.imgGanador->textureRef, nullptr);
}

TEST_F(Popups, PhotoOfAnIdThatIsNotAPlainNameIsNeverRequested) {
    Empezar({});
    int pedidas = 0;
    // The id becomes part of a file path, so separators and empty ids must be stopped before the
    // loader is reached; the counter stays at 0 if they are.
    FotoUsuario::Cargador() = [&](const std::string&, engine::Image&) { ++pedidas; };
    Indicador(ePremio::line).SetGanador("../config");
    Indicador(ePremio::column).SetGanador("a/b");
    Indicador(ePremio::corners).SetGanador("");
    EXPECT_EQ(pedidas, 0);
}

TEST_F(Popups, BotPrizeShowsTheBotPicture) {
    Empezar({.numBots = 1});
    ASSERT_FALSE(mesa->model.lBots.empty());
    Ctrl_PremioDisponible& ind = Indicador(ePremio::outline);
    ind.SetGanadorBot(mesa->model.lBots[0]);
    EXPECT_TRUE(ind.goPremioCogido->IsActiveSelf());
    // A bot's picture comes from its own data, without going through the photo loader.
    EXPECT_EQ(ind.imgGanador->texture, "pictures/bot_1.png");
}

// ---------------------------------------------------------------- the prize banner

TEST_F(Popups, BannerShowsPrizeWinnerAndBadgeThenClosesAfterThreeSeconds) {
    Empezar({});
    Ctrl_PremioGanado& b = *mesa->views.premioGanado;
    // The badge depends on this flag, so the test makes sure it starts set.
    ASSERT_TRUE(mesa->model.primerPremio);
    b.MostrarPremio(Registro("u1", "Ana"), ePremio::column);
    EXPECT_TRUE(b.Visible());
    EXPECT_EQ(b.txtNombreUsuario->text, "Ana");
    EXPECT_EQ(b.txtPremio->text, gm->ObtTraduccion("p_column"));
    // Sprites are indexed by prize value, and the column is 1.
    EXPECT_EQ(b.imgPremio->textureRef, b.lSpritesPremios[1]);
    EXPECT_EQ(b.imgUsuario->texture, b.sFotoPerfil);
    EXPECT_TRUE(b.goPrimero->IsActiveSelf());
    EXPECT_FALSE(b.goBingo->IsActiveSelf());
    EXPECT_FALSE(mesa->model.terminado);
    // The banner lives 3 s and its exit animation is part of them: at 2.65 s it is leaving but
    // still visible, and at 3.1 s it has gone.
    Correr(2.65);
    EXPECT_EQ(b.animator->CurrentState(), "Exit");
    EXPECT_TRUE(b.Visible());
    Correr(0.45);
    EXPECT_FALSE(b.Visible());
    // The next banner of the game carries no first-prize badge.
    mesa->model.primerPremio = false;
    b.MostrarPremio(Registro("u2", "Luis"), ePremio::line);
    EXPECT_FALSE(b.goPrimero->IsActiveSelf());
}

TEST_F(Popups, FullCardBannerEndsTheDrawingWhenShownNotBefore) {
    Empezar({});
    Ctrl_PremioGanado& b = *mesa->views.premioGanado;
    EXPECT_FALSE(mesa->model.terminado);
    // No frame runs before the check below, so the game is stopped by the showing itself and not
    // by the banner's closing.
    b.MostrarPremio(Registro("u1", "Ana"), ePremio::bingo);
    EXPECT_TRUE(mesa->model.terminado);
    EXPECT_TRUE(b.goBingo->IsActiveSelf());
}

TEST_F(Popups, BotBannerUsesTheBotNameAndPicture) {
    Empezar({.numBots = 2});
    Ctrl_PremioGanado& b = *mesa->views.premioGanado;
    // Bots are numbered from 1 in names and pictures, so index 1 is Bot2.
    b.MostrarPremioBot(mesa->model.lBots[1], ePremio::corners);
    EXPECT_EQ(b.txtNombreUsuario->text, "Bot2");
    EXPECT_EQ(b.imgUsuario->texture, "pictures/bot_2.png");
}

TEST_F(Popups, BannerShownWhilePausedStaysUntilTheGameResumes) {
    Empezar({});
    mesa->SetPausa(true);
    ASSERT_EQ(engine::Time::timeScale(), 0.0f);
    mesa->views.premioGanado->MostrarPremio(Registro("u1", "Ana"), ePremio::line);
    // The banner counts scaled time, and ten real seconds at scale 0 use up none of its three.
    Correr(10.0);
    EXPECT_TRUE(mesa->views.premioGanado->Visible());
    mesa->SetPausa(false);
    // Its whole 3 s are still ahead after resuming: visible at 2.9 s, gone at 3.1 s.
    Correr(2.9);
    EXPECT_TRUE(mesa->views.premioGanado->Visible());
    Correr(0.2);
    EXPECT_FALSE(mesa->views.premioGanado->Visible());
}

TEST_F(Popups, PauseInTheTutorialFreezesNothing) {
    Empezar({.tipo = eTipo_partida::tutorial});
    mesa->SetPausa(true);
    // The popup opens as usual; only the time scale is left alone, so the banner below runs out
    // behind it.
    EXPECT_TRUE(mesa->views.puPausa->IsActiveSelf());
    EXPECT_EQ(engine::Time::timeScale(), 1.0f);
    mesa->views.premioGanado->MostrarPremio(Registro("u1", "Ana"), ePremio::line);
    Correr(3.1);
    EXPECT_FALSE(mesa->views.premioGanado->Visible());
}

// ---------------------------------------------------------------- back key and flags

TEST_F(Popups, BackKeyOpensThePauseAndTheNextPressClosesIt) {
    Empezar({});
    Atras();
    EXPECT_TRUE(mesa->views.puPausa->IsActiveSelf()) << "the press that opened it must not close it";
    EXPECT_TRUE(mesa->model.IsPopUpActive(InGamePopups::Pause));
    EXPECT_EQ(engine::Time::timeScale(), 0.0f);
    // A frame without a press, to show that the earlier one is not handled again.
    Frame();
    EXPECT_TRUE(mesa->views.puPausa->IsActiveSelf());
    Atras();
    EXPECT_FALSE(mesa->views.puPausa->IsActiveSelf());
    EXPECT_FALSE(mesa->model.IsPopUpActive(InGamePopups::Pause));
    EXPECT_EQ(engine::Time::timeScale(), 1.0f);
}

TEST_F(Popups, PauseButtonsResumeAndLeave) {
    Empezar({});
    mesa->SetPausa(true);
    Frame();
    engine::Input::Click(*mesa->views.puPausa->Find("Panel/Reanudar"));
    Frame();
    EXPECT_FALSE(mesa->views.puPausa->IsActiveSelf());
    EXPECT_EQ(engine::Time::timeScale(), 1.0f);
    mesa->SetPausa(true);
    Frame();
    // This press opens the question only; the game is left by the button inside ConfirmarSalida.
    engine::Input::Click(*mesa->views.puPausa->Find("Panel/Salir"));
    Frame();
    // Leaving asks first; its "Leave" leaves.
    engine::Input::Click(*mesa->views.puPausa->Find("Panel/ConfirmarSalida/Salir"));
    Frame();
    // Leaving is observed through the analytics event, whose last button_tap must be back_btn.
    const auto taps = Analitica("button_tap");
    ASSERT_FALSE(taps.empty());
    EXPECT_EQ(taps.back()["params"].value("button_name", ""), "back_btn");
    // The time scale is global, so a game left while paused has to restore it or what follows
    // would stand still.
    EXPECT_EQ(engine::Time::timeScale(), 1.0f);
}

TEST_F(Popups, PrizeListFreezesASoloGameAndClosesOnTheBackKey) {
    Empezar({});
    mesa->MostrarPopUpPremios(true);
    Frame();
    EXPECT_TRUE(mesa->views.goTutoPremios->IsActiveSelf());
    EXPECT_EQ(engine::Time::timeScale(), 0.0f);
    // The open list must use up the key press; otherwise the same press would close it and open
    // the pause, and time would stop again.
    Atras();
    EXPECT_FALSE(mesa->views.goTutoPremios->IsActiveSelf());
    EXPECT_FALSE(mesa->model.IsPopUpActive(InGamePopups::TutoPremios));
    EXPECT_FALSE(mesa->views.puPausa->IsActiveSelf()) << "the same press must not also pause";
    EXPECT_EQ(engine::Time::timeScale(), 1.0f);
}

TEST_F(Popups, PrizeListOpensByItselfInTheFirstSoloGame) {
    // Nothing here asks for the list: starting a first game is enough to open it, and closing it
    // lets time run.
    Empezar({.primeraPartida = true});
    EXPECT_TRUE(mesa->views.goTutoPremios->IsActiveSelf());
    engine::Input::Click(*mesa->views.goTutoPremios->Find("Panel/Cerrar"));
    Frame();
    EXPECT_FALSE(mesa->views.goTutoPremios->IsActiveSelf());
    EXPECT_EQ(engine::Time::timeScale(), 1.0f);
}

TEST_F(Popups, PrizeListDoesNotFreezeAnOnlineGame) {
    Empezar({.tipo = eTipo_partida::multi});
    mesa->MostrarPopUpPremios(true);
    EXPECT_EQ(engine::Time::timeScale(), 1.0f);
    // The banner is a second check that time runs: with the list open it still closes after its 3
    // s.
    mesa->views.premioGanado->MostrarPremio(Registro("u1", "Ana"), ePremio::line);
    Correr(3.1);
    EXPECT_FALSE(mesa->views.premioGanado->Visible());
}

TEST_F(Popups, AllCorrectPopupClosesOnItsButtonAndOnTheBackKey) {
    Empezar({});
    // Two rounds, first the button and then the back key, each opening the popup afresh.
    for (int via = 0; via < 2; ++via) {
        // Flag and node are both set by hand, in place of a correction run that finds no wrong
        // marks.
        mesa->model.SetPopUpActive(InGamePopups::AllCorrect, true);
        mesa->views.goAllCorrect->SetActive(true);
        Frame();
        if (via == 0)
            engine::Input::Click(*mesa->views.goAllCorrect->Find("Panel/Cerrar"));
        else
            eng->GetInput().BackKey();
        Frame();
        EXPECT_FALSE(mesa->views.goAllCorrect->IsActiveSelf()) << via;
        EXPECT_FALSE(mesa->model.IsPopUpActive(InGamePopups::AllCorrect)) << via;
        EXPECT_FALSE(mesa->views.puPausa->IsActiveSelf()) << via;
    }
}

// ---------------------------------------------------------------- the start timer

class TimerInicio : public VistasTest {};

TEST_F(TimerInicio, CountsDownTheFirstIntervalAndHidesAtTheFirstBall) {
    // Construir is used in place of Empezar so the test can follow the wait before the first ball
    // from its start.
    Construir({});
    Frame();
    auto* timer = mesa->views.goTimerInicio->GetComponent<Ctrl_TimerInicio>();
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->txtCuenta->text, "7");
    Correr(3.0);
    EXPECT_EQ(timer->txtCuenta->text, "4");
    // After 3 of 7 seconds the ring is 4/7 full, about 0.57; the tolerance allows for whole
    // frames.
    EXPECT_NEAR(timer->imgAro->fillAmount, 4.0f / 7.0f, 0.02f);
    // Takes the total to 7.1 s, just past the interval, so exactly one ball is out.
    Correr(4.1);
    EXPECT_EQ(mesa->model.bingo.lBolasSalidas.size(), 1u);
    EXPECT_FALSE(mesa->views.goTimerInicio->IsActiveSelf());
}

TEST_F(TimerInicio, FollowsTheSpeed) {
    Construir({.velocidad = 2.0f});
    Frame();
    Frame();
    auto* timer = mesa->views.goTimerInicio->GetComponent<Ctrl_TimerInicio>();
    // The label rounds up, so 3.5 s shows as 4.
    EXPECT_EQ(timer->txtCuenta->text, "4"); // 3.5 s at speed 2
    // The change applies to the wait already running: at 0.5 each step takes 2 s, so one second of
    // play uses half a step.
    mesa->SetVelocidad(0.5f);
    Correr(1.0);
    // Half a step done in that second, a few frames before it: 6.4 steps left take 12.9 s.
    EXPECT_EQ(timer->txtCuenta->text, "13");
}

// ---------------------------------------------------------------- the bingo button and the hint

TEST_F(Popups, WrongClaimShakesTheButtonShowsTheNoticeAndDimsTheButton) {
    Empezar({});
    // No card has a prize complete, so this press is a wrong claim.
    engine::Input::Click(mesa->views.btnBingo->GetNode());
    Frame();
    EXPECT_EQ(mesa->views.animBingo->CurrentState(), "Wrong");
    EXPECT_TRUE(mesa->views.goNoPremio->IsActiveSelf());
    Correr(0.6);
    EXPECT_FALSE(mesa->views.btnBingo->interactable);
    EXPECT_NEAR(mesa->views.cgBingo->alpha, 0.4f, 1e-4);
    EXPECT_TRUE(mesa->views.txtBingoCuentaAtras->GetNode().IsActiveSelf());
    EXPECT_EQ(mesa->views.txtBingoCuentaAtras->text, "3");
    // The notice leaves after about 3.6 s, well before the button is released.
    Correr(3.0);
    EXPECT_EQ(mesa->views.goNoPremio->GetComponent<engine::Animator>()->CurrentState(), "Out");
    // Reaches 7.6 s after the press, just beyond the 7.5 s lock of a first wrong claim.
    Correr(4.0);
    EXPECT_TRUE(mesa->views.btnBingo->interactable);
    EXPECT_EQ(mesa->views.imgBingo->color, mesa->views.colorBingoActivado);
}

TEST_F(Popups, HintButtonClaimsAndLetsTheGameRunAgain) {
    Empezar({});
    // Fixes the cards before the draw, so that row 0 completes a line and nothing else; the single
    // prize counted at the end depends on it.
    FijarCartones();
    Sacar(Fila(Carton0().carton, 0));
    mesa->views.goPressBingo->SetActive(true);
    // The hint stops time, done here by hand. The press must claim the prize and restart the clock
    // as well, or the game would stay frozen with the hint gone.
    engine::Time::SetTimeScale(0.0f);
    Frame();
    engine::Input::Click(*mesa->views.goPressBingo->Find("BotonBingo"));
    Frame();
    EXPECT_FALSE(mesa->views.goPressBingo->IsActiveSelf());
    EXPECT_EQ(engine::Time::timeScale(), 1.0f);
    EXPECT_EQ(mesa->model.lPremiosGanadosPlayer.size(), 1u);
}

} // namespace
