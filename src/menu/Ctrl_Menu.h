#pragma once
// The main menu: the player's level, cards and photo, the two ways to play, the panels switched
// by the menu's animator, the start-up popups (rating prompt or daily gift) and the exit prompt.

#include "engine/Component.h"
#include "engine/Routine.h"

#include <cstdint>
#include <functional>
#include <string>

namespace engine {
class Animator;
class Image;
class Label;
class Node;
} // namespace engine

class Ctrl_Multiplayer;
class Ctrl_Settings;

class Ctrl_Menu : public engine::Component {
public:
    static Ctrl_Menu* Instance;

    // Animator states and triggers of the panels.
    static constexpr const char* kEstadoPrincipal = "animation_MenuMainmenu";
    static constexpr const char* kEstadoMulti = "animation_MenuMulti";
    static constexpr const char* kEstadoPerfil = "animation_MenuPerfil";
    static constexpr const char* kEstadoRanking = "animation_MenuRanking";
    static constexpr const char* kEstadoSettings = "animation_MenuSettings";

    // Panels. The multiplayer, profile and ranking controllers come with the online layers;
    // until then these are their panel objects.
    engine::Node* vMulti = nullptr;
    /// The multiplayer panel's controller (on vMulti).
    Ctrl_Multiplayer* multiplayer = nullptr;
    engine::Node* vPerfil = nullptr;
    engine::Node* vRanking = nullptr;
    Ctrl_Settings* vSettings = nullptr;
    engine::Animator* animator = nullptr;

    engine::Label* txtDebug = nullptr;
    engine::Image* imgUsuario = nullptr;
    engine::Label* txtNivel = nullptr;
    engine::Label* txtCartones = nullptr;
    /// The level bar beside the photo (progress within the level).
    engine::Image* imgNivel = nullptr;
    engine::Node* ExitPrompt_GO = nullptr;
    engine::Node* goMasCartones = nullptr;
    engine::Node* goNoCartones = nullptr;
    engine::Node* go1VezDia = nullptr;
    engine::Node* puTutorial = nullptr;
    engine::Node* puRate = nullptr;

    /// What the multiplayer panel gets when it opens: a replay room and a linked room code.
    std::string sIdReplay;
    std::string sIdLink;

    void Start() override;
    void Update() override;
    void OnDestroy() override;

    // Buttons.
    void Click1Player();
    void ClickMultiplayer();
    void ClickPerfil();
    void ClickRanking();
    void ClickSettings();
    void ClickMasCartones();
    void MostrarTutorial(bool mostrar);
    void ClickTutorial(bool hacerTuto);
    /// On the first launch (no game played, never offered) shows the tutorial offer; true then.
    bool OfferTutorialOnFirstLaunch();
    void ClickFacebook();
    void ClickMainMenuRate();
    /// Rating prompt: rate now (true) or later (false).
    void ClickRate(bool rate);
    void ClickRateNotAgain();
    /// A panel goes back to the main state.
    void VolverMenu();

    /// Joins a room given by a deep link: after the same card check as the multiplayer button,
    /// opens the multiplayer panel with the code, which it checks and joins.
    void UnirsePartidaId(const std::string& sIdCompartida);
    /// Seconds a link waits once the menu is live before it opens the panel.
    static constexpr double kEsperaEnlace = 1.0;
    /// Refreshes level, cards and photo.
    void ActualizardatosUsuario();
    /// Shows the wallet in the card counter.
    void ActualizarCartones();

    /// Whether the player may go on to a game; opens a refill popup or gives the free card.
    bool ComprobarTenerCartones();
    /// Shows the daily gift on the first menu start of a new day; true when it was shown.
    bool CompromarPrimeraVezDia();

    /// year × 10000 + month × 100 + day.
    static int32_t CodigoDia(int year, int month, int day);
    /// Today's day code from the device's local date.
    static int32_t CodigoDiaHoy();
    /// Replaces the local date (tests); empty restores the device clock.
    static std::function<int32_t()>& FuenteCodigoDia();

    /// Seconds an online button waits for the sign-in before saying the cloud cannot be reached.
    static constexpr double kEsperaSesion = 10.0;

private:
    engine::Routine EsperarPerfilPrimeraVez();
    engine::Routine EsperarSesionPerfil();
    engine::Routine EsperarActualizarDatos();
    /// Hands a kept link to the panel once the menu has been live for a moment.
    engine::Routine EsperarEnlace();
    void AtenderEnlace();
    void Panel(const char* trigger);
    static void EnviarBoton(const char* buttonName);

    uint64_t m_framePrincipal = 0;
    engine::RoutineHandle m_esperaPerfil;
    engine::RoutineHandle m_esperaEnlace;
};
