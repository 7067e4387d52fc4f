/*
 * Runs one game at the table: the rules live in its model, their results are shown through views,
 * and routines drive the timing. Start sets the model up, lays out the cards and, where this table
 * draws, starts BucleBolas, which waits and calls SacarBola until the model ends the loop; a guest
 * table follows ActualizarBolasOnline instead. Claims from ClickBingo and from the bot checks take
 * prizes through QuitarPremio. A won full card or a finished ball loop leads to EsperarYTerminar,
 * which emits the result. Popup flags in the model must match the screen, because the back key
 * relies on them.
 */
#include "table/Ctrl_Bingo.h"

#include "engine/Animator.h"
#include "engine/AudioDevice.h"
#include "engine/Button.h"
#include "engine/CanvasGroup.h"
#include "engine/Engine.h"
#include "engine/Image.h"
#include "engine/Input.h"
#include "engine/Label.h"
#include "engine/Log.h"
#include "engine/Node.h"
#include "engine/Random.h"
#include "engine/Time.h"
#include "engine/Trace.h"
#include "engine/Tween.h"
#include "online/rooms/Ctrl_PartidaOnline.h"
#include "rules/IRandom.h"
#include "services/EventManager.h"
#include "services/ads/AdsManager.h"
#include "services/ads/CollapsibleBannerManager.h"
#include "shell/AudioManager.h"
#include "shell/GameManager.h"
#include "shell/PrefsKeys.h"
#include "table/Ctrl_BolasPooling.h"
#include "table/Ctrl_BotGame.h"
#include "table/Ctrl_Carton.h"
#include "table/Ctrl_MatrizNumeros.h"
#include "table/Ctrl_NumeroSalido.h"
#include "table/Ctrl_PremioDisponible.h"
#include "table/Ctrl_PremioGanado.h"
#include "table/TableContent.h"
#include "table/WrongClaim.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

Ctrl_Bingo* Ctrl_Bingo::Instance = nullptr;

namespace {

// Drum, cards and bots draw from the engine's one seeded sequence (--seed).
class RandomMotor final : public IRandom {
public:
    int32_t Range(int32_t minIncl, int32_t maxExcl) override { return engine::Random::Range(minIncl, maxExcl); }
    float Value() override { return engine::Random::Value(); }
};
// Has static storage because Awake hands its address to IRandom::SetShared, and it must outlive a
// table that draws through it.
RandomMotor g_randomMotor;

constexpr const char* kPantalla = "gameplay_screen";

void EnviarEvento(const std::string& nombre, const std::vector<Brevant::EventManager::Parameter>& params) {
    if (Brevant::EventManager::Instance)
        Brevant::EventManager::Instance->Send(nombre, params);
}

void EnviarTap(const char* boton) { EnviarEvento("button_tap", {{"button_name", boton}, {"screen_name", kPantalla}}); }

void PlayClick() {
    if (AudioManager::Instance)
        AudioManager::Instance->PlayClick();
}

void PlayClip(const std::shared_ptr<engine::AudioClip>& clip) {
    if (AudioManager::Instance && clip)
        AudioManager::Instance->PlaySound(clip, true);
}

nlohmann::json NombresPremios(const std::vector<ePremio>& lista) {
    nlohmann::json a = nlohmann::json::array();
    for (ePremio p : lista)
        a.push_back(ObtNombrePremio(p));
    return a;
}

std::string TextoVelocidad(float vel) {
    char buf[32];
    // %g drops trailing zeros, so 1.0 becomes "1x" and 1.5 becomes "1.5x".
    std::snprintf(buf, sizeof buf, "%gx", static_cast<double>(vel));
    return buf;
}

} // namespace

Ctrl_Bingo::Ctrl_Bingo() {
    const TableContent& c = TableContent::Obt();
    model.lVelocidadesDisponibles = c.lVelocidadesDisponibles;
    model.autoPlay = c.autoPlay;
    model.aPremiosCartones = c.aPremiosCartones;
    model.aPremiosExperiencia = c.aPremiosExperiencia;
}

Ctrl_Bingo::~Ctrl_Bingo() {
    // Cleared only while it still names this table. If the next table has registered itself before
    // this one is destroyed, an unconditional reset would take away the new table's entry.
    if (Instance == this)
        Instance = nullptr;
    if (TableHost::Current() == this)
        SetCurrent(nullptr);
}

void Ctrl_Bingo::Awake() {
    // Views reach the table from their own Awake/Start, so the instance is set this early.
    Instance = this;
    SetCurrent(this);
    MesaBingo::EstablecerMesaActual(&model);
    IRandom::SetShared(&g_randomMotor);
}

void Ctrl_Bingo::Start() {
    // 1.
    Instance = this;
    SetCurrent(this);
    MesaBingo::EstablecerMesaActual(&model);
    model.m_popupArray.fill(false);
    PrepararAudios();

    // The case of the table, the balls (step 3) and the prize list (step 7) are the model's.
    GameManager* gm = GameManager::Instance;
    // Comes before the other steps because they ask the model for the kind of game and the number
    // of cards. Without a GameManager the table plays solo as creator, with one card and no bots.
    model.Setup(gm ? gm->tipoPartida : eTipo_partida::solo, gm ? gm->tipoUsuario : eTipo_usuario::creador,
                gm ? gm->numCartones : 1, gm && !gm->lBotsPartidaAct.empty());

    // 2. A damaged stored speed would stall or race the loop: fall back to 1.
    model.velAct = GetPref(PrefsKeys::velocidadBolas);
    if (!TableModel::ValidSpeed(model.velAct)) {
        engine::Log().warn("Stored ball speed {} is not usable; playing at 1x", model.velAct);
        model.velAct = 1.0f;
    }
    MostrarVelocidad();
    // The player's automatic-marking choice in settings, once made, replaces the content's.
    if (HasPref(PrefsKeys::autoMark.key, PrefsKeys::autoMark.store))
        model.autoPlay = GetPref(PrefsKeys::autoMark) != 0;

    // 4.
    ActualizarContador(0.0f);
    // 5.
    model.bingo = Bingo{};
    // 6.
    IniciarCartones();
    // 7.
    ActualizarIndicadorPremios();
    // 8.
    if (AudioManager::Instance && AudioManager::Instance->musicaJuego)
        AudioManager::Instance->PlayMusic(AudioManager::Instance->musicaJuego, 0.7f);
    // 9.
    if (model.DrawsBalls()) {
        // Fills the drum, so it has to follow step 5: replacing model.bingo afterwards would throw
        // the filled drum away.
        IniciarDrumYBucle();
        if (views.goVelocidad)
            views.goVelocidad->SetActive(true);
    } else if (views.goVelocidad) {
        views.goVelocidad->SetActive(false);
    }
    // 10.
    if (model.EsMulti())
        IniciarOnline();
    // 11.
    if (model.EsSolo()) {
        IniciarBots();
        // The prize list opens by itself in the first solo game only; the preference is set right
        // after. In solo the popup also sets the time scale to 0, which stays so until it is
        // closed.
        if (GetPref(PrefsKeys::premios_tuto) == 0) {
            MostrarPopUpPremios(true);
            SetPref(PrefsKeys::premios_tuto, 1);
        }
    }
    // 12.
    Brevant::CollapsibleBannerManager::Instance().ShowBanner(true, true);
    // 13.
    if (!model.EsTutorial()) {
        const char* modo = model.EsSolo()           ? "normal_mode"
                           : model.EsCreadorMulti() ? "friends_mode_created"
                                                    : "friends_mode_joined";
        EnviarEvento("start_game", {{"cards_number_start", model.ObtNumCartonesPartida()},
                                    {"replay_number_start", gm ? gm->contReplay : 0},
                                    {"game_mode_start", modo}});
    }
    engine::Trace::Emit("table_start", {{"mode", static_cast<int>(model.ObtModo())},
                                        {"cards", model.ObtNumCartonesPartida()},
                                        {"balls", model.bolasPartida},
                                        {"bots", static_cast<int>(model.lBots.size())}});
}

void Ctrl_Bingo::Update() {
    // Any popup marked active in the model keeps the back key from opening the pause on top of it.
    // A popup that opens without setting its flag would lose that protection.
    if (engine::Input::BackPressed() && model.AreAllPopUpInactive())
        SetPausa(true);
}

// Lets go of what Awake registered. The model's address is withdrawn from MesaBingo as well, again
// only if it is still this table's, so that a table registered later keeps its own.
void Ctrl_Bingo::OnDestroy() {
    PararOnline();
    if (Instance == this)
        Instance = nullptr;
    if (TableHost::Current() == this)
        SetCurrent(nullptr);
    if (MesaBingo::ObtMesaActual() == &model)
        MesaBingo::EstablecerMesaActual(nullptr);
}

// ---------------------------------------------------------------- set-up

void Ctrl_Bingo::IniciarCartones() {
    // 1. Every kind of game charges, the tutorial included; 0 cards charge nothing.
    const int32_t numCartones = model.ObtNumCartonesPartida();
    // The charge is a negative addition: a game with 3 cards calls AddCartones(-3).
    if (numCartones > 0 && GameManager::Instance)
        GameManager::Instance->AddCartones(-numCartones);
    // 2.
    for (Ctrl_Carton* c : views.lCartones)
        if (c)
            c->GetNode().SetActive(false);
    // 3.
    while (static_cast<int32_t>(views.lCartones.size()) > numCartones) {
        // Surplus cards leave the list as well as the scene, so later loops that mark, correct or
        // claim meet only the cards in play. With 4 cards built and 2 in play, the last two go. A
        // null entry is just dropped.
        if (Ctrl_Carton* c = views.lCartones.back()) {
            c->GetNode().SetActive(false);
            c->GetNode().Destroy();
        }
        views.lCartones.pop_back();
    }
    // The card positions are cut to the same count as the cards.
    while (static_cast<int32_t>(views.lGoPosCartones.size()) > numCartones) {
        if (engine::Node* pos = views.lGoPosCartones.back()) {
            pos->SetActive(false);
            pos->Destroy();
        }
        views.lGoPosCartones.pop_back();
    }
    // 4.
    if (views.lCartones.size() == 1 && views.lCartones[0])
        views.lCartones[0]->GetNode().scale = {1.0f, 1.0f};
    // 5.
    if (!views.lCartones.empty())
        StartRoutine(MostrarCartones());
}

engine::Routine Ctrl_Bingo::MostrarCartones() {
    // Works on a copy, since the list in views could change during the waits and invalidate the
    // iteration. The cards appear 0.3 seconds apart, the first after 0.3.
    const std::vector<Ctrl_Carton*> cartones = views.lCartones;
    for (Ctrl_Carton* c : cartones) {
        co_await engine::WaitForSeconds(0.3);
        if (c)
            c->GetNode().SetActive(true);
    }
}

void Ctrl_Bingo::IniciarDrumYBucle() {
    // The drum is filled before the loop starts, as the loop draws from it. PlayExtraBalls starts
    // BucleBolas directly and not through here, so the extra balls come from what the drum still
    // holds.
    model.bingo.Iniciar(TableModel::kNumBolas);
    m_bucle = StartRoutine(BucleBolas());
}

engine::Routine Ctrl_Bingo::BucleBolas() {
    for (;;) {
        // The one exit of the loop. In single player it leads to FinalDePartida, which either ends
        // the game or offers extra balls; accepting them starts a new loop, because this one has
        // returned.
        if (model.LoopOver()) {
            if (model.singlePlayer)
                FinalDePartida();
            co_return;
        }
        co_await EsperarIntervalo();
        // If prizes were given on the current ball, the draw is held back further by the time the
        // model asks for.
        if (model.numPremiosDadosEnBola > 0)
            co_await engine::WaitForSeconds(model.PrizeWaitSeconds());
        // The game can end while the routine waits. Going back to the top leaves the decision to
        // LoopOver instead of drawing one more ball into a finished game.
        if (model.terminado)
            continue;
        SacarBola();
        if (model.LastBallOfSinglePlayer()) {
            // The last ball gets the claim window of every other ball, and at least its whole
            // call-out, before the end.
            const double intervalo = model.IntervalSeconds();
            // The interval was read beforehand to work out the remainder: if the call-out needs
            // longer than the interval, only the difference is waited on top, and otherwise
            // nothing is added.
            co_await EsperarIntervalo();
            if (intervalo < TableModel::kCallOutSeconds)
                co_await engine::WaitForSeconds(TableModel::kCallOutSeconds - intervalo);
        }
    }
}

engine::Routine Ctrl_Bingo::EsperarIntervalo() {
    // Automatic marking uses a single wait whose length is settled when it starts, unlike the
    // stepped wait below.
    if (model.autoPlay) {
        co_await engine::WaitForSeconds(model.AutoPlayIntervalSeconds());
        co_return;
    }
    // Speed is read afresh each step, so a change takes effect within one step.
    for (int32_t i = 0; i < model.IntervalSteps(); ++i)
        co_await engine::WaitForSeconds(model.SpeedStepSeconds());
}

void Ctrl_Bingo::SacarBola() {
    // 1. and 2. The counter shows the ball as taken before the drum gives it.
    const int32_t num = model.SacarBola();
    // The start timer has no more use once a ball has been drawn.
    if (views.goTimerInicio)
        views.goTimerInicio->SetActive(false);
    PlayClip(views.audio_bola);
    ActualizarContador(0.1f);
    // A negative number means that nothing was drawn. The check has to come before the number is
    // shown, marked or used to pick a clip; the counter has been refreshed by then.
    if (num < 0) {
        engine::Log().error("SacarBola: the drum is empty");
        return;
    }
    engine::Trace::Emit("ball", {{"n", num}, {"left", model.bolasPartida}});
    // 3.
    MostrarBola(num);
    // 4.
    if (model.autoPlay)
        AutoJugarBola(num);
    // 5.
    StartRoutine(ComprobarPremioTutorial());
    // 6.
    if (AudioManager::Instance && views.lAudiosAct && num >= 0 && num < static_cast<int32_t>(views.lAudiosAct->size()))
        AudioManager::Instance->PlaySoundNumero((*views.lAudiosAct)[static_cast<size_t>(num)], 1.0f, true);
    // Numbers with two digits are called a second time digit by digit.
    if (num > 9)
        StartRoutine(EsperarAudiosNumSeparados(num));
    // 7.
    ComprobarSiCreadorMulti();
    // 8.
    if (model.EsSolo())
        StartRoutine(EsperarComprobarBots());
}

void Ctrl_Bingo::ComprobarSiCreadorMulti() {
    // Only the table that created the room publishes, and it sends the whole drawn list, not just
    // the new ball.
    if (model.EsCreadorMulti())
        Ctrl_PartidaOnline::ActualizarNumerosSalidos(model.bingo.lBolasSalidas);
}

void Ctrl_Bingo::ActualizarContador(float segundosGauge) {
    if (views.numBolasText)
        views.numBolasText->text = std::to_string(std::max(model.bolasPartida, 0));
    if (views.numBolasSliced) {
        // A time above 0 animates the gauge; 0, as Start passes it, sets the fill at once.
        const float fill = model.BallsLeftFraction();
        if (segundosGauge > 0.0f)
            engine::Tweens::Fill(*views.numBolasSliced, fill, segundosGauge);
        else
            views.numBolasSliced->fillAmount = fill;
    }
}

// ---------------------------------------------------------------- speed, pause, popups

void Ctrl_Bingo::ClickVelocidad() {
    EnviarTap("speed_btn");
    float siguiente = 0.0f;
    // The tap is reported in any case, while the speed changes only if the model names a next one.
    if (model.NextSpeed(siguiente))
        SetVelocidad(siguiente);
}

void Ctrl_Bingo::SetVelocidad(float vel) {
    // A refused value reaches neither the model nor the preference, so the current speed goes on
    // and no unusable one is stored from here.
    if (!TableModel::ValidSpeed(vel)) {
        engine::Log().warn("SetVelocidad: {} is not a speed; keeping {}", vel, model.velAct);
        return;
    }
    model.velAct = vel;
    MostrarVelocidad();
    SetPref(PrefsKeys::velocidadBolas, vel);
    engine::Trace::Emit("speed", {{"speed", vel}});
}

void Ctrl_Bingo::MostrarVelocidad() {
    if (views.txtVelocidadAct)
        views.txtVelocidadAct->text = TextoVelocidad(model.velAct);
}

// Opens or closes the pause: panel, popup flag and, where the model says that a pause freezes the
// game, the time scale. Elsewhere the time scale is left alone and the game runs on behind the
// panel.
void Ctrl_Bingo::SetPausa(bool pausa) {
    PlayClick();
    if (views.puPausa)
        views.puPausa->SetActive(pausa);
    model.SetPopUpActive(InGamePopups::Pause, pausa);
    if (model.PauseFreezesTime())
        engine::Time::SetTimeScale(pausa ? 0.0f : 1.0f);
    engine::Trace::Emit("pause", {{"on", pausa}});
}

void Ctrl_Bingo::SetPopUpActive(const std::string& popupName) {
    InGamePopups p;
    if (TableModel::PopupDeNombre(popupName, p))
        model.SetPopUpActive(p, true);
    else
        engine::Log().warn("SetPopUpActive: no popup named \"{}\"", popupName);
}

void Ctrl_Bingo::SetPopUpInactive(const std::string& popupName) {
    InGamePopups p;
    if (TableModel::PopupDeNombre(popupName, p))
        model.SetPopUpActive(p, false);
    else
        engine::Log().warn("SetPopUpInactive: no popup named \"{}\"", popupName);
}

// Used by the player's button and by Start in the first solo game. The time scale changes in solo
// only, so in the other kinds of game the balls keep coming while the list is open.
void Ctrl_Bingo::MostrarPopUpPremios(bool mostrar) {
    PlayClick();
    if (views.goTutoPremios)
        views.goTutoPremios->SetActive(mostrar);
    model.SetPopUpActive(InGamePopups::TutoPremios, mostrar);
    if (model.EsSolo())
        engine::Time::SetTimeScale(mostrar ? 0.0f : 1.0f);
}

void Ctrl_Bingo::MostrarBotonesChat(bool mostrar) {
    EnviarTap("chat_btn");
    if (views.goBotonesChat)
        views.goBotonesChat->SetActive(mostrar);
}

void Ctrl_Bingo::ActualizarIndicadorPremios() {
    for (Ctrl_PremioDisponible* ind : views.lIndicadoresPremios)
        if (ind)
            ind->MarcarDisponible(model.Disponible(ind->premio));
}

// ---------------------------------------------------------------- displays and call-outs

Ctrl_NumeroSalido* Ctrl_Bingo::ObtNumeroSalido() {
    // The result is null when the table has no pool or no pfNumUltimo, so callers have to check
    // it.
    return views.bolasPooling && views.pfNumUltimo ? views.bolasPooling->ObtNumeroSalido(*views.pfNumUltimo) : nullptr;
}

void Ctrl_Bingo::ActualizarUltimosNumeros() { Ctrl_BolasPooling::ActualizarUltimosNumeros(*this); }

void Ctrl_Bingo::MostrarBola(int32_t num) {
    // With a pool, the pool shows the ball; the matrix is marked directly from here only when
    // there is none.
    if (views.bolasPooling)
        views.bolasPooling->MostrarBolaEnMesa(*this, num);
    else if (views.matrizNumerosSalidos)
        views.matrizNumerosSalidos->MarcarNumeros(num);
}

// Points lAudiosAct at the list of the current language; languages without a case of their own use
// lAudios and the "en" folder. It runs before the first ball, since the call-outs go through that
// pointer.
void Ctrl_Bingo::PrepararAudios() {
    const LanguageCode idioma = GameManager::Instance ? GameManager::Instance->language_ : LanguageCode::EN;
    const char* carpeta = "en";
    switch (idioma) {
    case LanguageCode::ES:
        views.lAudiosAct = &views.lAudios_ES;
        carpeta = "es";
        break;
    case LanguageCode::FR:
        views.lAudiosAct = &views.lAudios_FR;
        carpeta = "fr";
        break;
    case LanguageCode::PT:
        views.lAudiosAct = &views.lAudios_PT;
        carpeta = "pt";
        break;
    case LanguageCode::IT:
        views.lAudiosAct = &views.lAudios_IT;
        carpeta = "it";
        break;
    default: views.lAudiosAct = &views.lAudios; break;
    }
    // The builder may hand the lists over; otherwise the chosen one is loaded from the voices.
    engine::Engine* eng = engine::Engine::TryGet();
    if (views.lAudiosAct->empty() && eng && eng->GetAudioDevice()) {
        // The clip for a number sits at the index of that number. Index 0 is needed although no
        // ball is called 0: the second digit of 40 is played from it.
        for (int32_t n = 0; n <= TableModel::kNumBolas; ++n)
            views.lAudiosAct->push_back(
                eng->GetAudioDevice()->LoadClip("voices/" + std::string(carpeta) + "/" + std::to_string(n) + ".wav"));
    }
}

engine::Routine Ctrl_Bingo::EsperarAudiosNumSeparados(int32_t num) {
    auto tocar = [this](int32_t n) {
        if (AudioManager::Instance && views.lAudiosAct && n >= 0 && n < static_cast<int32_t>(views.lAudiosAct->size()))
            AudioManager::Instance->PlaySoundNumero((*views.lAudiosAct)[static_cast<size_t>(n)], 1.0f, true);
    };
    // For 47 the whole number has been started by the caller; after 2 seconds the 4 follows (47 /
    // 10), and a second later the 7 (47 % 10).
    co_await engine::WaitForSeconds(2.0);
    tocar(num / 10);
    co_await engine::WaitForSeconds(1.0);
    tocar(num % 10);
}

// ---------------------------------------------------------------- cards

void Ctrl_Bingo::AutoJugarBola(int32_t num) {
    for (Ctrl_Carton* c : views.lCartones)
        if (c)
            c->AutoJugarBola(num);
}

engine::Routine Ctrl_Bingo::CorregirBingos() {
    co_await engine::WaitForSeconds(0.5);
    bool error = false;
    // All cards are examined before the first correction starts, so the verdict rests on what the
    // player left and not on corrected cards.
    for (Ctrl_Carton* c : views.lCartones)
        if (c && c->HayAlgunError())
            error = true;
    const std::vector<Ctrl_Carton*> cartones = views.lCartones;
    for (Ctrl_Carton* c : cartones) {
        // Hidden cards are passed over but still take their quarter of a second. With 3 cards the
        // loop ends 0.5 + 3 * 0.25 = 1.25 seconds after the start.
        if (c && c->GetNode().IsActiveInHierarchy())
            c->StartRoutine(c->Corregir());
        co_await engine::WaitForSeconds(0.25);
    }
    if (!error) {
        model.SetPopUpActive(InGamePopups::AllCorrect, true);
        if (views.goAllCorrect)
            views.goAllCorrect->SetActive(true);
    }
}

// ---------------------------------------------------------------- claims

std::vector<ePremio> Ctrl_Bingo::ObtPremiosCartonesJugador() const {
    // Only cards tied to a table through ctrlBingo count. The vector borrows the card data from
    // the views and is meant for this one call.
    std::vector<const Carton*> cartones;
    for (const Ctrl_Carton* c : views.lCartones)
        if (c && c->ctrlBingo)
            cartones.push_back(&c->carton);
    return model.PrizesMetBy(cartones);
}

void Ctrl_Bingo::ClickBingo() {
    // 1.
    EnviarTap("bingo_btn");
    // The locked button takes no press; this also covers presses made from code.
    if (model.BingoBloqueado()) {
        engine::Log().info("ClickBingo: the button is locked");
        return;
    }
    // 2.
    const std::vector<ePremio> premios = ObtPremiosCartonesJugador();
    // 3.
    if (premios.empty()) {
        if (AudioManager::Instance)
            AudioManager::Instance->PlayWrong();
        // Counted before BloqueoBingo starts, because the length of the lock is worked out from
        // the wrong claims so far.
        model.CountWrongClaim();
        if (views.goNoPremio)
            views.goNoPremio->SetActive(true);
        if (views.animBingo)
            views.animBingo->SetTrigger("wrong");
        engine::Trace::Emit("claim", {{"ok", false}, {"prizes", nlohmann::json::array()}});
        ShowWrongClaimReason(views, model);
        StartRoutine(BloqueoBingo());
        EnviarEvento("bingo_tap", {{"bingo_OK", "false"}, {"bingo_type", "none"}});
        return;
    }
    // 4.
    const std::vector<ePremio> ordenados = TableModel::OrdenarPremios(premios);
    PlayClick();
    if (views.animBingo)
        views.animBingo->SetTrigger("click");
    engine::Trace::Emit("claim", {{"ok", true}, {"prizes", NombresPremios(ordenados)}});
    // One press can win several prizes, and each is handled on its own. In a multiplayer game the
    // claim is passed to CantarPremio and nothing is taken here; in solo the prize is paid and
    // removed on the spot.
    for (ePremio p : ordenados) {
        MarcarPremio(p);
        EnviarEvento("bingo_tap", {{"bingo_OK", "true"}, {"bingo_type", ObtNombrePremio(p)}});
        if (model.EsMulti()) {
            CantarPremio(p);
        } else if (model.EsSolo()) {
            const PremioCantado registro = ObtPremioCantadoJugador();
            // Started before the count goes up, since the routine derives its banner delay from
            // that count. Rewards and removal follow directly, without waiting for the banner.
            StartRoutine(EsperarMostrarPremioGanadoMulti(registro, p));
            ++model.numPremiosDadosEnBola;
            model.ObtExpCartonsPremio(p);
            QuitarPremio(p, registro.at("usuarioId"));
        }
        // Tutorial: highlighted only; the prize stays available.
    }
}

PremioCantado Ctrl_Bingo::ObtPremioCantadoJugador() const {
    // Without a sign-in the id is empty. That is accepted here: QuitarPremio then writes "player"
    // as the winner in the trace.
    return {{"usuarioId", Ctrl_PartidaOnline::ObtIdUsuario()},
            {"usuarioNombre", GetPref(PrefsKeys::nombre, PrefsKeys::kNombreSinNombre)}};
}

void Ctrl_Bingo::MarcarPremio(ePremio premio) {
    for (Ctrl_Carton* c : views.lCartones)
        if (c)
            c->MarcarPremio(premio);
}

void Ctrl_Bingo::QuitarPremio(ePremio premio, const std::string& idUsuario) {
    // Already taken: a prize is awarded once, to its first winner, who keeps the indicator.
    if (!model.QuitarPremio(premio))
        return;
    for (Ctrl_PremioDisponible* ind : views.lIndicadoresPremios)
        if (ind && ind->premio == premio)
            ind->SetGanador(idUsuario);
    engine::Trace::Emit("prize",
                        {{"prize", ObtNombrePremio(premio)}, {"winner", idUsuario.empty() ? "player" : idUsuario}});
    // The full card ends the game, whoever won it. The ball loop may come to its own end at about
    // the same time; StartEnding lets one of the two through.
    if (premio == ePremio::bingo)
        StartRoutine(EsperarYTerminar());
}

void Ctrl_Bingo::QuitarPremio(ePremio premio, const std::shared_ptr<Ctrl_BotGame>& bot) {
    // The bot is tested first, because the model's QuitarPremio already takes the prize: a null
    // bot must not use it up. A prize taken before is refused here, so the first winner stays.
    if (!bot || !model.QuitarPremio(premio))
        return;
    for (Ctrl_PremioDisponible* ind : views.lIndicadoresPremios)
        if (ind && ind->premio == premio)
            ind->SetGanadorBot(*bot);
    engine::Trace::Emit("prize", {{"prize", ObtNombrePremio(premio)},
                                  {"winner", "bot:" + (bot->datosBot ? bot->datosBot->sNombre : std::string())}});
    if (premio == ePremio::bingo)
        StartRoutine(EsperarYTerminar());
}

// Both arguments are taken by value. The routine goes on after ClickBingo has returned, and a
// reference to its local record would dangle by then.
engine::Routine Ctrl_Bingo::EsperarMostrarPremioGanadoMulti(PremioCantado premio_cantado, ePremio premioAct) {
    if (model.EsMulti())
        ApuntarPremioMulti(premio_cantado, premioAct);
    const int32_t k = model.numPremiosDadosEnBola;
    engine::Log().info(">>>EsperarMostrarPremioGanadoMulti {}  -->{}", ObtNombrePremio(premioAct), k);
    // Even the first banner of a ball waits for the next frame, after the claim has paid its
    // rewards: the first-prize bonus depends on no banner having been shown yet.
    co_await engine::WaitForSeconds(model.BannerWaitSeconds(k));
    MostrarPremioGanadoMulti(premio_cantado, premioAct);
}

void Ctrl_Bingo::ApuntarPremioMulti(const PremioCantado& premio_cantado, ePremio premioAct) {
    auto id = premio_cantado.find("usuarioId");
    if (id == premio_cantado.end())
        return;
    // The two lists are parallel: entry i of lListasPremios belongs to player i of
    // lUsuariosMultiplayer. The loop stops at the shorter one, and an unknown id is not recorded.
    for (size_t i = 0; i < lUsuariosMultiplayer.size() && i < lListasPremios.size(); ++i)
        if (lUsuariosMultiplayer[i].idUsuario == id->second)
            lListasPremios[i].push_back(premioAct);
}

void Ctrl_Bingo::MostrarPremioGanadoMulti(const PremioCantado& premio_cantado, ePremio premioAct) {
    engine::Log().info(">>>MostrarPremioGanadoMulti {}", ObtNombrePremio(premioAct));
    if (views.premioGanado)
        views.premioGanado->MostrarPremio(premio_cantado, premioAct);
    // The banner stops the loop for the full card; kept here too for a table without one.
    model.BannerShown(premioAct);
    engine::Trace::Emit("banner", {{"prize", ObtNombrePremio(premioAct)}});
}

engine::Routine Ctrl_Bingo::BloqueoBingo() {
    // Locked from the first moment, although the button is greyed half a second later, so presses
    // in between are refused by ClickBingo.
    model.SetLocked(true);
    // Read once, so the countdown's start and the number of its steps agree. With n = 2 the count
    // begins at 6, and the button returns after 0.5 + 3 + 1 + 6 = 10.5 seconds.
    const int32_t n = model.noPremiosCastigos;
    engine::Trace::Emit("lock", {{"seconds", TableModel::LockSeconds(n)}});
    co_await engine::WaitForSeconds(0.5);
    if (views.btnBingo)
        views.btnBingo->interactable = false;
    if (views.imgBingo)
        views.imgBingo->color = views.colorBingoDesactivado;
    if (views.cgBingo)
        views.cgBingo->alpha = 0.4f;
    if (views.goTxtBingo)
        views.goTxtBingo->SetActive(false);
    int32_t cuenta = 3 * n;
    if (views.txtBingoCuentaAtras) {
        views.txtBingoCuentaAtras->GetNode().SetActive(true);
        views.txtBingoCuentaAtras->text = std::to_string(cuenta);
    }
    // The countdown stands still during these 3 seconds and the one after them, while the message
    // is shown and then animated out; its first step follows in the loop below.
    co_await engine::WaitForSeconds(3.0);
    if (views.goNoPremio)
        if (auto* anim = views.goNoPremio->GetComponent<engine::Animator>())
            anim->SetTrigger("out");
    co_await engine::WaitForSeconds(1.0);
    if (views.goNoPremio)
        views.goNoPremio->SetActive(false);
    for (int32_t i = 0; i < 3 * n; ++i) {
        co_await engine::WaitForSeconds(1.0);
        --cuenta;
        if (views.txtBingoCuentaAtras)
            views.txtBingoCuentaAtras->text = std::to_string(cuenta);
    }
    if (views.btnBingo)
        views.btnBingo->interactable = true;
    if (views.imgBingo)
        views.imgBingo->color = views.colorBingoActivado;
    if (views.cgBingo)
        views.cgBingo->alpha = 1.0f;
    if (views.goTxtBingo)
        views.goTxtBingo->SetActive(true);
    if (views.txtBingoCuentaAtras)
        views.txtBingoCuentaAtras->GetNode().SetActive(false);
    // Released last, after the button looks usable again, so the appearance and the lock end
    // together.
    model.SetLocked(false);
}

engine::Routine Ctrl_Bingo::ComprobarPremioTutorial() {
    // In spite of its name this concerns solo games, and only until the hint has been shown once.
    if (!model.EsSolo() || GetPref(PrefsKeys::tuto_bingo) != 0)
        co_return;
    co_await engine::WaitForSeconds(3.0);
    // Every draw starts a check: only the first that finds a prize shows the hint.
    if (GetPref(PrefsKeys::tuto_bingo) != 0 || ObtPremiosCartonesJugador().empty())
        co_return;
    // Stored before the hint opens, so the other checks still waiting find it set and stop.
    SetPref(PrefsKeys::tuto_bingo, 1);
    if (views.goPressBingo)
        views.goPressBingo->SetActive(true);
    // Stays frozen until ClickTutoPressBingo sets it back to 1.
    engine::Time::SetTimeScale(0.0f);
    engine::Trace::Emit("hint", {});
}

void Ctrl_Bingo::ClickTutoPressBingo() {
    if (views.goPressBingo)
        views.goPressBingo->SetActive(false);
    // Counts as an ordinary claim, with prizes or a lock as its outcome. The time scale returns to
    // 1 afterwards in either case.
    ClickBingo();
    engine::Time::SetTimeScale(1.0f);
}

// ---------------------------------------------------------------- bots

void Ctrl_Bingo::IniciarBots() {
    if (GameManager::Instance)
        model.IniciarBots(GameManager::Instance->lBotsPartidaAct);
    else
        model.lBots.clear();
}

engine::Routine Ctrl_Bingo::EsperarComprobarBots() {
    // Only the check of the last ball goes on: one chain of checks however the balls overlap.
    const bool ultimaBola = model.bolasPartida <= 0;
    // The upper bound is excluded, so the bots take 2 or 3 seconds.
    co_await engine::WaitForSeconds(static_cast<double>(engine::Random::Range(2, 4)));
    ComprobarPremiosBots();
    // After the last ball no further draw starts a check, so this one repeats for as long as the
    // model wants it.
    while (ultimaBola && model.BotsKeepChecking()) {
        co_await engine::WaitForSeconds(static_cast<double>(engine::Random::Range(2, 4)));
        ComprobarPremiosBots();
    }
}

void Ctrl_Bingo::ComprobarPremiosBots() {
    // A copy of the list, holding its own references, so the bots stay valid even if model.lBots
    // changes during the checks.
    const auto bots = model.lBots;
    for (const auto& bot : bots)
        ComprobarPremiosBot(bot);
}

void Ctrl_Bingo::ComprobarPremiosBot(const std::shared_ptr<Ctrl_BotGame>& bot) {
    if (!bot)
        return;
    for (ePremio p : model.BotClaims(*bot, IRandom::Shared())) {
        // The banner's place is fixed before the count goes up. A bot taking two prizes on a ball
        // without any gets 0 and 1, and the count ends at 2. The prize is removed at once, so the
        // next bot is checked against what is left.
        const int32_t k = model.numPremiosDadosEnBola;
        StartRoutine(EsperarBotGanaPremio(bot, p, k));
        QuitarPremio(p, bot);
        ++model.numPremiosDadosEnBola;
    }
}

// The shared_ptr is held by value, which keeps the bot alive through the wait.
engine::Routine Ctrl_Bingo::EsperarBotGanaPremio(std::shared_ptr<Ctrl_BotGame> bot, ePremio premio, int32_t k) {
    co_await engine::WaitForSeconds(model.BannerWaitSeconds(k));
    BotGanaPremio(bot, premio);
}

void Ctrl_Bingo::BotGanaPremio(const std::shared_ptr<Ctrl_BotGame>& bot, ePremio premio) {
    if (!bot)
        return;
    if (views.premioGanado)
        views.premioGanado->MostrarPremioBot(*bot, premio);
    // Enters the bot's own list when the banner appears, not when the prize was taken.
    bot->lPremios.push_back(premio);
    model.BannerShown(premio);
    engine::Trace::Emit("banner", {{"prize", ObtNombrePremio(premio)}});
}

// ---------------------------------------------------------------- ends of a game

void Ctrl_Bingo::FinalDePartida() {
    if (views.numBolasText)
        views.numBolasText->text = "0";
    // A game already ending (its full card was won) is not offered extra balls.
    if (model.extraballsPlayed != 0 || model.Ending() || !Brevant::AdsManager::Instance().IsRewardedAdLoaded()) {
        // This way is taken when no offer is possible: the extra balls were used or asked for, the
        // full card already started the ending, or no rewarded ad is loaded.
        StartRoutine(EsperarYTerminar());
        return;
    }
    model.SetPopUpActive(InGamePopups::FinPartidaSolo, true);
    engine::Trace::Emit("extra_balls_offer", {});
    if (views.finPartidaSinglePlayer) {
        engine::CanvasGroup* cg = views.finPartidaSinglePlayer;
        cg->GetNode().SetActive(true);
        // The panel takes no clicks while it moves in. Fade and move both start after 1 second and
        // last 1 second, so its buttons answer after about 2.
        cg->interactable = false;
        cg->blocksRaycasts = false;
        engine::Tweens::Fade(*cg, 1.0f, 1.0f).Delay(1.0f);
        if (views.finPartidaSinglePlayerTransform) {
            engine::Node& panel = *views.finPartidaSinglePlayerTransform;
            const engine::NodeRef ref = cg->GetNode().Ref();
            engine::Tweens::Move(panel, {panel.position.x, -20.0f}, 1.0f).Delay(1.0f).OnComplete([ref, cg] {
                // The tween may finish after the panel's node is gone, and cg would then dangle;
                // the node reference is checked first.
                if (ref.Get()) {
                    cg->interactable = true;
                    cg->blocksRaycasts = true;
                }
            });
        }
    }
}

engine::Routine Ctrl_Bingo::EsperarYTerminar() {
    // The full card and the end of the ball loop can both start this routine. StartEnding lets the
    // first one pass, so the result is not emitted twice.
    if (!model.StartEnding())
        co_return;
    co_await engine::WaitForSeconds(model.EndWaitSeconds());
    model.MarkResultsShown();
    engine::Trace::Emit("game_end", {{"cards_won", model.cartonesGanados}, {"exp_won", model.expGanada}});
    // The results screen opens now: the back key no longer opens the pause.
    model.SetPopUpActive(InGamePopups::FinPartida, true);
    // Emitted after the wait and after the model has marked the results as shown, so the result is
    // built from the final state of the game.
    finished.Emit(ObtResultado());
    Brevant::CollapsibleBannerManager::Instance().DestroyBanner();
}

// The answer to the extra-ball offer. Yes shows the ad and leaves the rest to PlayExtraBalls; no
// closes the panel and starts the ending without waiting for the animation.
void Ctrl_Bingo::AnswerSinglePlayer(bool answer) {
    if (answer) {
        if (views.playExtraBallButton)
            views.playExtraBallButton->SetActive(false);
        // Set before the ad opens, because PlayExtraBalls acts only on the value 1: 0 stands for
        // not used, 1 for an ad under way, -1 for balls granted.
        model.extraballsPlayed = 1;
        // The ad can finish after the table has been destroyed. The reference tells the callback
        // whether this object may still be touched.
        const engine::NodeRef ref = GetNode().Ref();
        Brevant::AdsManager::Instance().ShowRewarded([ref, this] {
            if (ref.GetLive())
                PlayExtraBalls();
        });
        return;
    }
    if (views.finPartidaSinglePlayer) {
        engine::CanvasGroup* cg = views.finPartidaSinglePlayer;
        // Shut off at once, so the panel takes no second answer while it fades.
        cg->interactable = false;
        cg->blocksRaycasts = false;
        engine::Tweens::Fade(*cg, 0.0f, 1.0f);
        if (views.finPartidaSinglePlayerTransform) {
            engine::Node& panel = *views.finPartidaSinglePlayerTransform;
            const engine::NodeRef ref = GetNode().Ref();
            // The flag falls only when the panel has left the screen; until then the back key does
            // not open the pause.
            engine::Tweens::Move(panel, {panel.position.x, 600.0f}, 1.0f).OnComplete([ref, this] {
                if (ref.Get())
                    model.SetPopUpActive(InGamePopups::FinPartidaSolo, false);
            });
        } else {
            model.SetPopUpActive(InGamePopups::FinPartidaSolo, false);
        }
    } else {
        model.SetPopUpActive(InGamePopups::FinPartidaSolo, false);
    }
    StartRoutine(EsperarYTerminar());
}

void Ctrl_Bingo::PlayExtraBalls() {
    // A reward reported twice adds the balls once, as the first call moves the value to -1.
    // FinalDePartida then sees a value other than 0 and makes no second offer.
    if (model.extraballsPlayed != 1)
        return;
    model.extraballsPlayed = -1;
    if (views.finPartidaSinglePlayer) {
        engine::CanvasGroup* cg = views.finPartidaSinglePlayer;
        cg->interactable = false;
        cg->blocksRaycasts = false;
        engine::Tweens::Fade(*cg, 0.0f, 1.0f);
    }
    if (views.finPartidaSinglePlayerTransform)
        engine::Tweens::Move(*views.finPartidaSinglePlayerTransform,
                             {views.finPartidaSinglePlayerTransform->position.x, 600.0f}, 1.0f);
    model.SetPopUpActive(InGamePopups::FinPartidaSolo, false);
    // Raised before the loop starts again, so its first check already counts the added balls.
    model.bolasPartida += model.extraballs;
    ActualizarContador(0.1f);
    m_bucle = StartRoutine(BucleBolas());
}

void Ctrl_Bingo::ClickBack() {
    EnviarTap("back_btn");
    PlayClick();
    if (model.EsMulti())
        Ctrl_PartidaOnline::SalirPartida();
    // The table may be left from the pause, which can have set the scale to 0. It applies beyond
    // this table, so the next scene would start frozen.
    engine::Time::SetTimeScale(1.0f);
    Brevant::CollapsibleBannerManager::Instance().DestroyBanner();
    Brevant::AdsManager::Instance().ShowInterstitialAd();
    engine::Trace::Emit("leave_table", {});
    if (GameManager::Instance)
        GameManager::Instance->CambiarEscena("Menu");
    else
        engine::Log().warn("ClickBack: no GameManager to change the scene");
}

void Ctrl_Bingo::ActualizarBolasOnline() {
    if (model.bingo.lBolasSalidas.empty())
        return;
    // The newest ball is at the front. If it equals the last one handled, the list brought nothing
    // new; otherwise a repeated update would play and show the same ball again. When several balls
    // arrive together, the newest is announced, while the counter includes them all: with numMax
    // at 75 and 12 drawn it shows 63.
    const int32_t num = model.bingo.lBolasSalidas.front();
    if (num == model.ultimoNumOnline)
        return;
    model.ultimoNumOnline = num;
    m_ultimaBolaOnline = engine::Time::realtimeSinceStartup();
    engine::Log().info("--- {} ---", num);
    if (views.goTimerInicio)
        views.goTimerInicio->SetActive(false);
    PlayClip(views.audio_bola);
    // A new ball starts a new count of prizes, from which the banner delays are derived.
    model.numPremiosDadosEnBola = 0;
    // The counter follows the room's drawn list: a guest draws nothing itself, and a counter
    // left at 75 while balls come out reads as broken.
    model.bolasPartida = std::max(model.bingo.numMax - static_cast<int32_t>(model.bingo.lBolasSalidas.size()), 0);
    ActualizarContador(0.3f);
    MostrarBola(num);
    // The guest marks by hand: the drawing table alone marks automatically.
    if (AudioManager::Instance && views.lAudiosAct && num < static_cast<int32_t>(views.lAudiosAct->size()))
        AudioManager::Instance->PlaySoundNumero((*views.lAudiosAct)[static_cast<size_t>(num)], 1.0f, true);
    if (num > 9)
        StartRoutine(EsperarAudiosNumSeparados(num));
}

void Ctrl_Bingo::StartCorrection() { StartRoutine(CorregirBingos()); }

GameResult Ctrl_Bingo::ObtResultado() const {
    GameResult r = model.Result();
    // Multiplayer adds one standing per player, joined by index with the prize lists that
    // ApuntarPremioMulti fills; a player without a list is kept with no prizes.
    if (model.EsMulti())
        for (size_t i = 0; i < lUsuariosMultiplayer.size(); ++i) {
            const Usuario& u = lUsuariosMultiplayer[i];
            GameStanding s;
            s.name = u.nombre;
            s.level = u.nivel;
            s.userId = u.idUsuario;
            if (i < lListasPremios.size())
                s.prizes = lListasPremios[i];
            r.standings.push_back(std::move(s));
        }
    return r;
}
