// main() of the game in the browser (web build only). The page (web/shell.html, web/pre.js) has
// already preloaded the assets into /assets and restored /data from IndexedDB; main sets the
// game up and hands one engine frame per animation frame to the browser, then returns.
//
// Query parameters of the page: "trace=1" writes the trace to the console; "autoplay=MODE"
// ("tutorial", "single", "solo") plays by itself, as the desktop's --autoplay does; "game=CODE"
// opens that room as the desktop's bingo://HOST?game=CODE link does, and with "autoplay=join"
// plays that room by itself, as the desktop's --autoplay --online link does. The cloud is the one that
// served the page (same origin); a page opened from a file plays offline.

#include "app/Autoplay.h"
#include "app/SceneRegistry.h"
#include "app/Servicios.h"

#include "cloud/client/Client.h"
#include "engine/Assets.h"
#include "engine/DataDir.h"
#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/MainThread.h"
#include "engine/Node.h"
#include "engine/PlayerPrefs.h"
#include "engine/Random.h"
#include "engine/SceneManager.h"
#include "engine/Trace.h"
#include "engine/sdl/SdlRenderer.h"
#include "platform/AppFocus.h"
#include "shell/Escenas.h"
#include "shell/ShellSettings.h"

#include <SDL.h>
#include <emscripten.h>
#include <emscripten/html5.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>

namespace {

// One query parameter of the page's address; empty when absent.
EM_JS(char*, PageParameter, (const char* name), {
    const value = new URLSearchParams(location.search).get(UTF8ToString(name)) || "";
    const size = lengthBytesUTF8(value) + 1;
    const out = _malloc(size);
    stringToUTF8(value, out, size);
    return out;
});

std::string Parameter(const char* name) {
    char* raw = PageParameter(name);
    std::string value = raw ? raw : "";
    std::free(raw);
    return value;
}

// The cloud address of the page's own origin ("http://HOST:PORT", the default port written
// out, since the client's address names it); empty for a page not served over http(s).
std::string PageCloudUrl() {
    const std::string protocol = emscripten_run_script_string("location.protocol");
    const std::string host = emscripten_run_script_string("location.host");
    if ((protocol != "http:" && protocol != "https:") || host.empty())
        return {};
    const auto bracket = host.rfind(']'); // an IPv6 address has colons of its own
    const auto colon = host.rfind(':');
    const bool hasPort = colon != std::string::npos && (bracket == std::string::npos || colon > bracket);
    return protocol + "//" + host + (hasPort ? "" : protocol == "https:" ? ":443" : ":80");
}

// What the frame callback needs: it outlives main, which returns to the browser.
struct Game {
    engine::Engine eng;
    std::unique_ptr<cloud::Client> client;
    std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();
    bool hadFocus = true;
};

void Frame(void* arg) {
    auto& game = *static_cast<Game*>(arg);
    if (!engine::PumpSdlEvents(game.eng) || game.eng.QuitRequested()) {
        // A page cannot close itself: keep what is stored and stop drawing.
        engine::PlayerPrefs::Shared().Save();
        emscripten_cancel_main_loop();
        return;
    }
    const bool focused = SDL_GetKeyboardFocus() != nullptr;
    if (focused != game.hadFocus) {
        game.hadFocus = focused;
        platform::AppFocus::Notify(focused);
    }
    const auto now = std::chrono::steady_clock::now();
    double dt = std::chrono::duration<double>(now - game.last).count();
    game.last = now;
    // A hidden tab gets no animation frames: coming back must not jump the game ahead.
    if (dt > 0.25)
        dt = 0.25;
    game.eng.Frame(dt);
}

} // namespace

int main() {
    if (Parameter("trace") == "1")
        engine::Trace::Open("-");
    engine::Assets::SetRoot("/assets");
    engine::SetDataDir("/data");
    engine::Random::Seed(std::random_device{}());

    auto* game = new Game; // lives as long as the page
    game->eng.SetTextMeasurer(engine::CreateFontMeasurer());

    // The window is the page's canvas at the size its style gives it (portrait, letterboxed on
    // a computer); SDL follows the style when the page resizes.
    double cssW = 450, cssH = 800;
    emscripten_get_element_css_size("#canvas", &cssW, &cssH);
    engine::WindowConfig window;
    window.width = cssW > 0 ? static_cast<int>(cssW) : 450;
    window.height = cssH > 0 ? static_cast<int>(cssH) : 800;
    auto renderer = engine::CreateWindowRenderer(window);
    if (!renderer) {
        engine::Log().error("The page's canvas could not be drawn on: {}", SDL_GetError());
        return 1;
    }
    game->eng.SetRenderer(std::move(renderer));
    // The browser keeps audio suspended until the first tap; SDL resumes it then.
    game->eng.SetAudioDevice(engine::CreateMixerAudioDevice());

    // The page's cloud client: the cloud that served the page, over the browser's fetch and
    // WebSocket; no thread.
    cloud::ClientOptions cloudOptions;
    cloudOptions.url = PageCloudUrl();
    cloudOptions.dataDir = engine::DataDir();
    cloudOptions.post = [](std::function<void()> fn) { engine::MainThread::Post(std::move(fn)); };
    const std::string cloudUrl = cloudOptions.url;
    game->client = std::make_unique<cloud::Client>(std::move(cloudOptions));
    ShellSettings::Current().cloudUrl = cloudUrl;
    if (cloudUrl.empty())
        engine::Log().info("Playing offline");
    else
        engine::Log().info("Cloud: {}", cloudUrl);
    // A room code in the page's address opens that room, as the game's own link does; with
    // "autoplay=join" the autoplay hands the link over itself once the menu is up, as the
    // desktop's --online link does.
    const std::string code = Parameter("game");
    const std::string link =
        code.empty() ? std::string()
                     : "bingo://" + std::string(emscripten_run_script_string("location.hostname")) + "?game=" + code;
    const std::string autoplay = Parameter("autoplay");
    if (!link.empty() && autoplay != "join")
        ShellSettings::Current().launchUrl = link;
    {
        app::ServicesConfig services;
        services.client = game->client.get();
        // Reachable while the browser is online; invitations name the cloud that served the page.
        services.cloudUrl = cloudUrl;
        services.adsUrl = cloudUrl; // the house ads of the page's own cloud
        services.launchUrl = emscripten_run_script_string("location.href");
        services.appVersion = BINGO_VERSION;
        app::ConfigureServices(services);
    }

    engine::SceneManager& scenes = game->eng.Scenes();
    static auto sceneTrace = scenes.activeSceneChanged.Connect([](engine::Scene&, engine::Scene& next) {
        engine::Trace::Emit("scene", {{"name", next.Name()}});
    });
    app::RegisterScenes(scenes);
    engine::PumpSdlEvents(game->eng);
    scenes.LoadScene(Escenas::kInicial);
    if (autoplay == "join") {
        if (link.empty()) {
            engine::Log().error("autoplay=join needs game=CODE in the page's address");
        } else {
            AutoplayConfig config;
            config.online = eOnlineAutoplay::enlace;
            config.objetivo = link;
            Autoplay::Crear(scenes.ActiveScene().Root(), config);
        }
    } else if (auto mode = ParseModoAutoplay(autoplay)) {
        AutoplayConfig config;
        config.modo = *mode;
        Autoplay::Crear(scenes.ActiveScene().Root(), config);
    }

    // 0 frames a second: the browser's animation frames pace the loop.
    emscripten_set_main_loop_arg(Frame, game, 0, false);
    return 0;
}
