/*
 * Runs the one manager that outlives scene loads. Awake claims Instance, opens the encrypted
 * preferences, picks the language, subscribes to engine signals and then starts the sign-in. A
 * scene change goes through CambiarEscena, whose routine holds the new scene back while the
 * overlay closes, and ChangedActiveScene opens the overlay again. Sign-in, deep links, rating and
 * leaving a room go to handlers set from outside, so a handler must be in place before the call
 * that uses it.
 */
#include "shell/GameManager.h"

#include "engine/Animator.h"
#include "engine/EncryptedPrefs.h"
#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/Node.h"
#include "engine/PlayerPrefs.h"
#include "engine/SceneManager.h"
#include "engine/Time.h"
#include "engine/Trace.h"
#include "shell/GameTextsContainer.h"
#include "shell/PrefsKeys.h"
#include "shell/ShellSettings.h"
#include "shell/Texts.h"

GameManager* GameManager::Instance = nullptr;

// The handler is a local static, built on the first call, so other code can assign it through the
// reference even during static initialisation. The accessors below work the same way.
std::function<void(GameManager&)>& GameManager::LoginHandler() {
    static std::function<void(GameManager&)> handler;
    return handler;
}

std::function<void(GameManager&, const std::string&)>& GameManager::DeepLinkHandler() {
    static std::function<void(GameManager&, const std::string&)> handler;
    return handler;
}

std::function<void()>& GameManager::RateHandler() {
    static std::function<void()> handler;
    return handler;
}

std::function<void()>& GameManager::QuitRoomHandler() {
    static std::function<void()> handler;
    return handler;
}

engine::Signal<const std::string&>& GameManager::DeepLinkArrived() {
    static engine::Signal<const std::string&> signal;
    return signal;
}

void GameManager::Awake() {
    // 1. A scene that holds a manager was loaded again: this copy goes, the live one stays.
    if (Instance && Instance != this) {
        // The flag keeps this copy's OnDestroy and OnApplicationQuit from doing the live manager's
        // quit work. Returning here also leaves the copy with no signal subscriptions.
        m_duplicate = true;
        GetNode().Destroy();
        return;
    }
    engine::Engine& eng = engine::Engine::Get();
    // 2. and 3.
    eng.SetTargetFrameRate(eng.DisplayRefreshRate());
    eng.SetScreenSleep(false);
    // 4.
    Instance = this;
    m_startTime = engine::Time::realtimeSinceStartup();
    // 5.
    const ShellSettings& settings = ShellSettings::Current();
    engine::EncryptedPrefs::OpenShared(settings.prefsPassword, settings.prefsSalt);
    // 6.
    engine::SceneManager::DontDestroyOnLoad(GetNode());
    // 7. Only language names are stored; anything else falls back to the system's language.
    const LanguageCode systemLanguage = Texts::GetSystemLanguage();
    // The system language's name is the fallback, so a first launch with nothing stored parses
    // without the warning below. The match is case-sensitive: a stored "es" is refused and the
    // system language is used.
    const std::string stored = GetPref(PrefsKeys::idioma, LanguageCodeName(systemLanguage));
    if (auto parsed = ParseLanguageCode(stored)) {
        language_ = *parsed;
    } else {
        engine::Log().warn("Stored language \"{}\" is not a language name; using {}", stored,
                           LanguageCodeName(systemLanguage));
        language_ = systemLanguage;
    }
    // Applied last so it wins over the stored language; it is not written to the preferences here.
    if (settings.languageOverride)
        language_ = *settings.languageOverride;
    // 8. and 9.
    Listen(DeepLinkArrived(), [this](const std::string& url) { onDeepLinkActivated(url); });
    Listen(eng.Scenes().activeSceneChanged,
           [this](engine::Scene& current, engine::Scene& next) { ChangedActiveScene(current, next); });
    Listen(eng.onQuit, [this] { OnApplicationQuit(); });
    // 10.
    if (!settings.launchUrl.empty())
        onDeepLinkActivated(settings.launchUrl);
    // 11.
    LoginAnonimo();
}

void GameManager::OnDestroy() {
    if (m_duplicate || Instance != this)
        return;
    // Covers a manager destroyed before the quit signal; if that signal came first, m_quitDone
    // makes this call do nothing. Instance is cleared afterwards so the quit handler can still
    // reach the manager through it.
    OnApplicationQuit();
    Instance = nullptr;
}

void GameManager::CambiarEscena(const std::string& sEscena) {
    engine::Trace::Emit("scene_request", {{"name", sEscena}});
    if (animTransiciones) {
        // A pending "in" is cleared first so it cannot uncover the screen during the change.
        animTransiciones->ResetTrigger("in");
        animTransiciones->SetTrigger("out");
    }
    auto op = engine::Engine::Get().Scenes().LoadSceneAsync(sEscena);
    if (!op) {
        // Unknown scene: nothing will replace this one, so do not leave it covered.
        engine::Log().error("CambiarEscena: no scene named \"{}\"", sEscena);
        if (animTransiciones) {
            animTransiciones->ResetTrigger("out");
            animTransiciones->SetTrigger("in");
        }
        return;
    }
    // Held back so a fast load cannot swap the scene before the overlay has had its half second.
    op->allowSceneActivation = false;
    StartRoutine(EsperarCambiarEscena(op));
}

// Waits in real time so a change asked while the game is paused still completes.
engine::Routine GameManager::EsperarCambiarEscena(std::shared_ptr<engine::AsyncOperation> op) {
    co_await engine::WaitForSecondsRealtime(0.5);
    // The routine owns a share of op, which keeps the operation alive between frames. A progress
    // of 0.6 just waits another frame; at 0.9 activation is allowed, and the loop ends on a later
    // pass once isDone is true.
    for (;;) {
        if (op->isDone())
            co_return;
        if (op->progress() >= 0.9f)
            op->allowSceneActivation = true;
        co_await engine::NextFrame();
    }
}

void GameManager::ChangedActiveScene(engine::Scene&, engine::Scene&) {
    if (animTransiciones) {
        animTransiciones->ResetTrigger("out");
        animTransiciones->SetTrigger("in");
    }
}

std::string GameManager::ObtTraduccion(const std::string& textCode) const {
    // Without a container the code itself stays visible: "abc" gives "abc Key Not Found".
    if (!textsContainer_)
        return textCode + " Key Not Found";
    return textsContainer_->texts_.GetText(language_, textCode);
}

int GameManager::ObtNumCartones() const { return GetPref(PrefsKeys::cartones); }

void GameManager::AddCartones(int numCartonesAdd) {
    // Works on the stored wallet, not on the numCartones field. With nothing stored the default of
    // 5 counts, so adding -2 stores 3.
    SetPref(PrefsKeys::cartones, ObtNumCartones() + numCartonesAdd, ePrefSave::Now);
}

void GameManager::RateApp() {
    if (auto& rate = RateHandler()) {
        rate();
        return;
    }
    engine::Log().info("RateApp: no rating service in this build");
}

void GameManager::LoginAnonimo() {
    if (auto& handler = LoginHandler()) {
        handler(*this);
        return;
    }
    engine::Log().info("Anonymous sign-in is not available in this build; playing signed out");
}

void GameManager::onDeepLinkActivated(const std::string& url) {
    deeplinkURL = url;
    engine::Trace::Emit("deeplink", {{"url", url}});
    if (auto& handler = DeepLinkHandler())
        handler(*this, url);
}

void GameManager::OnApplicationQuit() {
    if (m_quitDone || m_duplicate)
        return;
    // Set before the work so a second call, even one made from the quit handler, returns at once.
    m_quitDone = true;
    engine::Log().info("Application ending after {:.3f} seconds", engine::Time::realtimeSinceStartup());
    // A language change is written without a save; it reaches storage here.
    engine::PlayerPrefs::Shared().Save();
    if (auto& leave = QuitRoomHandler())
        leave();
}
