#include "menu/Ctrl_Menu.h"

#include "engine/Animator.h"
#include "engine/Image.h"
#include "engine/Input.h"
#include "engine/Label.h"
#include "engine/Log.h"
#include "engine/Node.h"
#include "engine/Time.h"
#include "engine/Trace.h"
#include "engine/Tween.h"
#include "online/Ctrl_Multiplayer.h"
#include "online/rooms/Ctrl_PartidaOnline.h"
#include "progress/Ctrl_Exp.h"
#include "services/EventManager.h"
#include "services/ads/AdsManager.h"
#include "shell/AudioManager.h"
#include "shell/GameManager.h"
#include "shell/PrefsKeys.h"
#include "social/EnlacesSala.h"
#include "social/InicioSesion.h"
#include "ui/FotoUsuario.h"

#include "progress/wallet/Cartera.h"
#include "progress/wallet/Ctrl_MasCartones.h"
#include "progress/wallet/Ctrl_SinCartones.h"

#include <cmath>
#include <ctime>

Ctrl_Menu* Ctrl_Menu::Instance = nullptr;

namespace {

void Click() {
    if (AudioManager::Instance)
        AudioManager::Instance->PlayClick(1.0f);
}

void Click2() {
    if (AudioManager::Instance)
        AudioManager::Instance->PlaySound(AudioManager::Instance->audioClick2, false);
}

bool Mostrado(const engine::Node* node) { return node && node->IsActiveSelf(); }

void Mostrar(engine::Node* node, bool mostrar) {
    if (node)
        node->SetActive(mostrar);
}

} // namespace

void Ctrl_Menu::EnviarBoton(const char* buttonName) {
    if (Brevant::EventManager::Instance)
        Brevant::EventManager::Instance->Send("button_tap",
                                              {{"button_name", buttonName}, {"screen_name", "home_screen"}});
}

int32_t Ctrl_Menu::CodigoDia(int year, int month, int day) { return year * 10000 + month * 100 + day; }

std::function<int32_t()>& Ctrl_Menu::FuenteCodigoDia() {
    static std::function<int32_t()> fuente;
    return fuente;
}

int32_t Ctrl_Menu::CodigoDiaHoy() {
    if (auto& fuente = FuenteCodigoDia())
        return fuente();
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return CodigoDia(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

void Ctrl_Menu::Start() {
    Instance = this;
    if (animator)
        Listen(animator->onStateEntered, [this](const std::string& state) {
            if (state == kEstadoPrincipal)
                m_framePrincipal = engine::Time::frameCount();
        });
    // The sign-in's messages go to the diagnostic line.
    if (txtDebug)
        txtDebug->text = InicioSesion::UltimoMensaje();
    Listen(InicioSesion::Mensaje(), [this](const std::string& texto) {
        if (txtDebug)
            txtDebug->text = texto;
        // A sign-in after the menu's refresh still brings the photo.
        ActualizardatosUsuario();
    });
    // The refill popups change the wallet; the counter follows.
    Listen(Cartera::Cambiada(), [this](int32_t) { ActualizarCartones(); });

    if (GetPref(PrefsKeys::perfil_creado) == 0)
        StartRoutine(EsperarPerfilPrimeraVez());
    // The counters are filled at once so the menu never shows empty; the refresh reloads them.
    ActualizarCartones();
    if (txtNivel)
        txtNivel->text = std::to_string(static_cast<int>(std::floor(Ctrl_Exp::Obt().ObtNivelAct())));
    StartRoutine(EsperarActualizarDatos());

    if (GameManager* gm = GameManager::Instance; gm && gm->replayMulti) {
        sIdReplay = gm->sIdReplay;
        gm->replayMulti = false;
        if (multiplayer)
            multiplayer->sIdReplay = sIdReplay;
        ClickMultiplayer();
    }
    // A link that came at launch or during a game waited for this menu; later ones come here.
    Listen(EnlacesSala::LlegoEnlace(), [this] { AtenderEnlace(); });
    AtenderEnlace();

    if (AudioManager::Instance)
        AudioManager::Instance->PlayMusic(AudioManager::Instance->musicaMenu, 1.0f);

    OfferTutorialOnFirstLaunch();
    if (GetPref(PrefsKeys::num_partidas) > 0 && GetPref(PrefsKeys::rate) == 0) {
        Mostrar(puRate, true);
        return;
    }
    CompromarPrimeraVezDia();
}

bool Ctrl_Menu::OfferTutorialOnFirstLaunch() {
    // Once per installation, before any game has been played: the first thing a new player
    // is asked is whether to learn at the table.
    if (!puTutorial || GetPref(PrefsKeys::tutorialOffered) != 0 || GetPref(PrefsKeys::num_partidas) > 0)
        return false;
    SetPref(PrefsKeys::tutorialOffered, 1);
    MostrarTutorial(true);
    engine::Log().info("First launch: the tutorial is offered");
    return true;
}

void Ctrl_Menu::OnDestroy() {
    if (Instance == this)
        Instance = nullptr;
}

engine::Routine Ctrl_Menu::EsperarPerfilPrimeraVez() {
    // The profile waits for the player to answer the tutorial offer of a first launch.
    auto loggedIn = engine::WaitUntil(
        [this] { return GameManager::Instance && GameManager::Instance->userLoggedIn && !Mostrado(puTutorial); });
    co_await loggedIn;
    ClickPerfil();
    SetPref(PrefsKeys::perfil_creado, 1, ePrefSave::Now);
}

engine::Routine Ctrl_Menu::EsperarSesionPerfil() {
    const double inicio = engine::Time::realtimeSinceStartup();
    if (txtDebug && GameManager::Instance)
        txtDebug->text = GameManager::Instance->ObtTraduccion("ranking_conectando");
    bool avisado = false;
    while (!GameManager::Instance || !GameManager::Instance->userLoggedIn) {
        if (!avisado && engine::Time::realtimeSinceStartup() - inicio >= kEsperaSesion) {
            avisado = true;
            if (txtDebug && GameManager::Instance)
                txtDebug->text = GameManager::Instance->ObtTraduccion("nube_inalcanzable");
        }
        co_await engine::WaitForSecondsRealtime(0.1);
    }
    if (animator && animator->IsInState(kEstadoPrincipal))
        ClickPerfil();
}

engine::Routine Ctrl_Menu::EsperarActualizarDatos() {
    co_await engine::WaitForSeconds(0.5f);
    ActualizardatosUsuario();
}

void Ctrl_Menu::Update() {
    if (!engine::Input::BackPressed() || !animator)
        return;
    // A panel that went back on this very press must not also open the exit prompt.
    if (!animator->IsInState(kEstadoPrincipal) || m_framePrincipal == engine::Time::frameCount())
        return;
    if (Mostrado(goNoCartones) || Mostrado(goMasCartones) || Mostrado(ExitPrompt_GO))
        return;
    Click();
    Mostrar(ExitPrompt_GO, true);
}

void Ctrl_Menu::ActualizarCartones() {
    if (txtCartones)
        txtCartones->text = std::to_string(GetPref(PrefsKeys::cartones));
}

void Ctrl_Menu::ActualizardatosUsuario() {
    const float nivel = Ctrl_Exp::Obt().ObtNivelAct();
    if (txtNivel)
        txtNivel->text = std::to_string(static_cast<int>(std::floor(nivel)));
    if (imgNivel)
        engine::Tweens::Fill(*imgNivel, nivel - std::floor(nivel), 0.6f).Ease(engine::Ease::OutCubic);
    ActualizarCartones();
    GameManager* gm = GameManager::Instance;
    if (gm && gm->userLoggedIn && imgUsuario) {
        const std::string id = Ctrl_PartidaOnline::ObtIdUsuario();
        if (!id.empty())
            FotoUsuario::Cargar(id, *imgUsuario);
    }
}

bool Ctrl_Menu::ComprobarTenerCartones() {
    // The wallet's own check, the one the results' replay runs too.
    auto* sin = goNoCartones ? goNoCartones->GetComponent<Ctrl_SinCartones>() : nullptr;
    auto* mas = goMasCartones ? goMasCartones->GetComponent<Ctrl_MasCartones>() : nullptr;
    const bool sigue = Cartera::ComprobarTenerCartones(sin, mas);
    ActualizarCartones();
    return sigue;
}

bool Ctrl_Menu::CompromarPrimeraVezDia() {
    const int32_t hoy = CodigoDiaHoy();
    const int32_t guardado = GetPref(PrefsKeys::ultimo_daily);
    if (guardado > 0 && guardado != hoy) {
        SetPref(PrefsKeys::ultimo_daily, hoy, ePrefSave::Now);
        Mostrar(go1VezDia, true);
        return true;
    }
    // A new installation has no day code yet: today's is stored without a gift, so the first
    // gift comes on the next day the menu is visited.
    if (guardado <= 0)
        SetPref(PrefsKeys::ultimo_daily, hoy, ePrefSave::Now);
    Mostrar(go1VezDia, false);
    return false;
}

void Ctrl_Menu::Panel(const char* trigger) {
    if (!animator)
        return;
    // The newest request wins: a trigger left from earlier (a "menu" set while the main panel
    // already showed stays pending) would otherwise send the panel opened now straight back.
    for (const char* t : {"menu", "multi", "perfil", "ranking", "settings"})
        animator->ResetTrigger(t);
    animator->SetTrigger(trigger);
}

void Ctrl_Menu::Click1Player() {
    EnviarBoton("play_btn");
    Click2();
    if (!ComprobarTenerCartones())
        return;
    if (GameManager* gm = GameManager::Instance) {
        gm->tipoPartida = eTipo_partida::solo;
        gm->CambiarEscena("SalaBots");
    }
}

void Ctrl_Menu::ClickMultiplayer() {
    EnviarBoton("play_friends_btn");
    Click2();
    if (!ComprobarTenerCartones())
        return;
    if (GameManager::Instance)
        GameManager::Instance->tipoPartida = eTipo_partida::multi;
    Panel("multi");
}

void Ctrl_Menu::AtenderEnlace() {
    if (EnlacesSala::Pendiente() && !IsRoutineRunning(m_esperaEnlace))
        m_esperaEnlace = StartRoutine(EsperarEnlace());
}

engine::Routine Ctrl_Menu::EsperarEnlace() {
    co_await engine::WaitForSecondsRealtime(kEsperaEnlace);
    // Taken only now: a menu that went away meanwhile leaves the link for the next one.
    if (auto codigo = EnlacesSala::TomarPendiente())
        UnirsePartidaId(*codigo);
}

void Ctrl_Menu::UnirsePartidaId(const std::string& sIdCompartida) {
    engine::Trace::Emit("deeplink_join", {{"code", sIdCompartida}});
    // A link plays a game like the button does: without cards the refill popup opens instead.
    if (!ComprobarTenerCartones()) {
        engine::Log().info("UnirsePartidaId: no cards for the linked room {}", sIdCompartida);
        return;
    }
    if (GameManager::Instance)
        GameManager::Instance->tipoPartida = eTipo_partida::multi;
    // Set before the panel opens: it reads the code when it does.
    sIdLink = sIdCompartida;
    if (multiplayer)
        multiplayer->sIdLink = sIdCompartida;
    Panel("multi");
}

void Ctrl_Menu::ClickPerfil() {
    if (!GameManager::Instance)
        return;
    // Before the sign-in there is no player id: say so and open the profile once signed in.
    if (!GameManager::Instance->userLoggedIn) {
        if (!IsRoutineRunning(m_esperaPerfil))
            m_esperaPerfil = StartRoutine(EsperarSesionPerfil());
        return;
    }
    EnviarBoton("profile_btn");
    Panel("perfil");
    Click();
}

void Ctrl_Menu::ClickRanking() {
    EnviarBoton("ranking_btn");
    Panel("ranking");
    Click();
}

void Ctrl_Menu::ClickSettings() {
    EnviarBoton("settings_btn");
    Panel("settings");
    Click();
}

void Ctrl_Menu::VolverMenu() { Panel("menu"); }

void Ctrl_Menu::ClickMasCartones() {
    EnviarBoton("get_4_cards_more_btn");
    Mostrar(goMasCartones, true);
    Click();
}

void Ctrl_Menu::MostrarTutorial(bool mostrar) { Mostrar(puTutorial, mostrar); }

void Ctrl_Menu::ClickTutorial(bool hacerTuto) {
    Click();
    Mostrar(puTutorial, false);
    if (!hacerTuto)
        return;
    if (GameManager* gm = GameManager::Instance) {
        gm->tipoPartida = eTipo_partida::tutorial;
        gm->numCartones = 1;
        gm->CambiarEscena("Juego2");
    }
}

void Ctrl_Menu::ClickFacebook() {
    Click();
    if (GameManager::Instance)
        GameManager::Instance->CambiarEscena("PruebaFacebook");
}

void Ctrl_Menu::ClickMainMenuRate() {
    EnviarBoton("rate_btn");
    Click();
    if (GameManager::Instance)
        GameManager::Instance->RateApp();
}

void Ctrl_Menu::ClickRate(bool rate) {
    Click();
    Mostrar(puRate, false);
    if (!rate)
        return;
    SetPref(PrefsKeys::rate, 1, ePrefSave::Now);
    Brevant::AdsManager::Instance().SetAppPausedInternally();
    if (GameManager::Instance)
        GameManager::Instance->RateApp();
}

void Ctrl_Menu::ClickRateNotAgain() {
    Click();
    SetPref(PrefsKeys::rate, 1, ePrefSave::Now);
    Mostrar(puRate, false);
}
