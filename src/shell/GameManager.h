#pragma once
// The application-wide manager: start-up, the state scenes hand to each other, scene changes
// behind the transition overlay, translations and the card wallet.

#include "engine/Component.h"
#include "engine/Routine.h"
#include "engine/Signal.h"
#include "shell/DatosBot.h"
#include "shell/LanguageCode.h"
#include "shell/eTipos.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace engine {
class Animator;
class AsyncOperation;
class Scene;
} // namespace engine

class GameTextsContainer;
class Ctrl_Exp;

class GameManager : public engine::Component {
public:
    static GameManager* Instance;

    eTipo_partida tipoPartida = eTipo_partida::solo;
    eTipo_usuario tipoUsuario = eTipo_usuario::creador;
    LanguageCode language_ = LanguageCode::EN;
    GameTextsContainer* textsContainer_ = nullptr;
    int numCartones = 1;
    Ctrl_Exp* ctrlExp = nullptr;
    std::vector<std::shared_ptr<DatosBot>> lBotsPartidaAct;
    std::string deeplinkURL;
    std::string sIdReplay;
    bool replayMulti = false;
    int contReplay = 0;
    engine::Animator* animTransiciones = nullptr;
    bool userLoggedIn = false;

    /// Changes to the named scene behind the transition overlay; returns at once.
    void CambiarEscena(const std::string& sEscena);
    /// Raised by the engine when the active scene changes: uncovers the new scene.
    void ChangedActiveScene(engine::Scene& current, engine::Scene& next);
    /// The text of `textCode` in the current language.
    std::string ObtTraduccion(const std::string& textCode) const;

    /// The card wallet.
    int ObtNumCartones() const;
    /// Adds to the wallet (a negative amount spends) and saves at once.
    void AddCartones(int numCartones);

    /// Tells the ad manager the coming loss of focus is the game's own, then starts the store's
    /// rating flow (both through RateHandler until those layers exist).
    void RateApp();

    /// Starts the anonymous sign-in (asynchronous; sets userLoggedIn when it succeeds).
    void LoginAnonimo();
    bool UserLoggedIn() const { return userLoggedIn; }
    /// A deep link arrived (at launch or while running).
    void onDeepLinkActivated(const std::string& url);

    /// Writes the quit line and leaves the online room. Runs once per manager.
    void OnApplicationQuit();

    // Hooks filled in by the sign-in, deep-link and online room layers as they arrive.
    /// Runs the sign-in; with none set the sign-in is not available and userLoggedIn stays false.
    static std::function<void(GameManager&)>& LoginHandler();
    /// Handles a deep link after it is stored in deeplinkURL.
    static std::function<void(GameManager&, const std::string&)>& DeepLinkHandler();
    /// Runs the rating request; with none set it is logged and nothing opens.
    static std::function<void()>& RateHandler();
    /// Leaves the current online room at quit (SalirPartida); with none set nothing is sent.
    static std::function<void()>& QuitRoomHandler();
    /// Deep links that arrive while the game runs (the platform's single-instance hand-over).
    static engine::Signal<const std::string&>& DeepLinkArrived();

    /// True for a copy that found a live manager and destroyed itself.
    bool IsDuplicate() const { return m_duplicate; }
    /// Real time at which the manager started.
    double StartTime() const { return m_startTime; }

    void Awake() override;
    void OnDestroy() override;

private:
    engine::Routine EsperarCambiarEscena(std::shared_ptr<engine::AsyncOperation> op);

    bool m_duplicate = false;
    bool m_quitDone = false;
    double m_startTime = 0.0;
};
