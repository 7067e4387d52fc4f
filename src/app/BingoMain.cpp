// main() of the game.

#include "app/Autoplay.h"
#include "app/AutoplayPerfil.h"
#include "app/BingoCommandLine.h"
#include "app/SceneRegistry.h"
#include "app/Servicios.h"

#include "cloud/client/Client.h"
#include "cloud/embedded/CloudConnection.h"
#include "engine/DataDir.h"
#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/MainThread.h"
#include "engine/Node.h"
#include "engine/PlayerPrefs.h"
#include "engine/Random.h"
#include "engine/Renderer.h"
#include "engine/SceneManager.h"
#include "engine/Time.h"
#include "engine/Trace.h"
#include "engine/sdl/SdlRenderer.h"
#include "menu/Ctrl_Perfil.h"
#include "platform/AppFocus.h"
#include "platform/SingleInstance.h"
#include "services/EventManager.h"
#include "services/ads/AdsManager.h"
#include "shell/Escenas.h"
#include "shell/GameManager.h"
#include "shell/ShellSettings.h"
#include "table/Ctrl_Bingo.h"
#include "table/Ctrl_MatrizNumeros.h"

#include <SDL.h>

#include <chrono>
#include <csignal>
#include <iostream>
#include <random>
#include <thread>

namespace {

volatile std::sig_atomic_t g_stop = 0;

// A picture dropped onto the window goes to the profile panel when it is open.
int WatchDrops(void*, SDL_Event* event) {
    if (event->type != SDL_DROPFILE || !event->drop.file)
        return 0;
    std::string file = event->drop.file;
    engine::MainThread::Post([file] {
        if (Ctrl_Perfil::Instance && Ctrl_Perfil::Instance->GetNode().IsActiveInHierarchy())
            Ctrl_Perfil::Instance->SeleccionarArchivo(file);
    });
    return 0;
}

void OnSignal(int) { g_stop = 1; }

constexpr double kVirtualDt = 1.0 / 60.0;

} // namespace

int main(int argc, char** argv) {
    BingoOptions options;
    if (auto code = ParseBingoCommandLine(argc, argv, options))
        return *code;

    if (!options.trace.empty() && !engine::Trace::Open(options.trace)) {
        std::cerr << "bingo: cannot open the trace file " << options.trace << "\n";
        return 2;
    }
    if (!options.dataDir.empty())
        engine::SetDataDir(options.dataDir);
    engine::Random::Seed(options.seed ? *options.seed : std::random_device{}());

    ShellSettings& settings = ShellSettings::Current();
    if (!options.prefsPassword.empty())
        settings.prefsPassword = options.prefsPassword;
    if (!options.prefsSalt.empty())
        settings.prefsSalt = options.prefsSalt;
    if (!options.lang.empty())
        settings.languageOverride = ParseLanguageCode(options.lang);
    settings.launchUrl = options.url;
    settings.cloudUrl = options.cloudUrl;
    settings.offline = options.offline;

    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);

    const bool screenshot = !options.screenshot.empty();

    // One running game per data folder: a second launch hands its link over and exits. A
    // screenshot run draws one frame and keeps out of it.
    std::unique_ptr<platform::SingleInstance> singleInstance;
    if (!screenshot) {
        auto outcome = platform::SingleInstance::Outcome::Owner;
        singleInstance = platform::SingleInstance::Acquire(
            engine::DataDir(), options.url,
            [](const std::string& link) {
                engine::MainThread::Post([link] {
                    if (link.empty()) {
                        engine::Log().info("Another launch found this game running");
                        return;
                    }
                    engine::Trace::Emit("link_handed_over", {{"url", link}});
                    GameManager::DeepLinkArrived().Emit(link);
                });
            },
            outcome);
        if (outcome == platform::SingleInstance::Outcome::HandedOver) {
            std::cout << (options.url.empty()
                              ? "bingo: a game is already running with the data folder "
                              : "bingo: the link went to the game already running with the data folder ")
                      << engine::DataDir().string() << "\n";
            engine::Trace::Emit("handed_over", {{"url", options.url}});
            engine::Trace::Close();
            return 0;
        }
    }
    const bool virtualClock = options.headless || screenshot;

    engine::Engine eng;
    // The fonts' own metrics in every mode, so a headless run lays texts out as a window does.
    eng.SetTextMeasurer(engine::CreateFontMeasurer());
    engine::OffscreenRenderer* offscreen = nullptr;
    std::unique_ptr<engine::OffscreenRenderer> pendingOffscreen;
    if (screenshot) {
        pendingOffscreen = engine::CreateOffscreenRenderer(720, 1280);
        if (!pendingOffscreen) {
            std::cerr << "bingo: the offscreen renderer could not be created\n";
            return 1;
        }
        offscreen = pendingOffscreen.get();
        // Software drawing costs tens of milliseconds a frame: draw only the frame that is written.
        eng.SetRenderer(std::make_unique<engine::NullRenderer>());
        eng.SetAudioDevice(std::make_unique<engine::NullAudioDevice>());
    } else if (options.headless) {
        eng.SetRenderer(std::make_unique<engine::NullRenderer>());
        eng.SetAudioDevice(std::make_unique<engine::NullAudioDevice>());
    } else {
        auto window = engine::CreateWindowRenderer(engine::WindowConfig{});
        if (!window) {
            std::cerr << "bingo: no window could be opened (try --headless or --screenshot)\n";
            return 1;
        }
        eng.SetRenderer(std::move(window));
        SDL_AddEventWatch(WatchDrops, nullptr);
        eng.SetAudioDevice(engine::CreateMixerAudioDevice());
    }

    Brevant::EventManager events;

    // No address: the embedded server on 127.0.0.1 (or the game already serving there).
    cloud::CloudSettings cloudSettings;
    cloudSettings.mode = options.offline             ? cloud::CloudMode::Offline
                         : !options.cloudUrl.empty() ? cloud::CloudMode::Remote
                                                     : cloud::CloudMode::Embedded;
    cloudSettings.url = options.cloudUrl;
    cloudSettings.dataDir = engine::DataDir();
    cloudSettings.embeddedPort = static_cast<std::uint16_t>(options.embeddedPort);
    cloudSettings.post = [](std::function<void()> fn) { engine::MainThread::Post(std::move(fn)); };
    auto cloudConnection = cloud::CloudConnection::Open(std::move(cloudSettings));
    std::unique_ptr<cloud::CloudConnection> cloudOwner;
    if (cloudConnection.Ok()) {
        cloudOwner = std::move(cloudConnection.Value());
        settings.cloud = cloudOwner.get();
        if (cloudOwner->Url().empty())
            engine::Log().info("Playing offline");
        else
            engine::Log().info("Cloud at {}{}", cloudOwner->Url(), cloudOwner->OwnsServer() ? " (embedded)" : "");
    } else {
        // Online play is unavailable; everything offline still works.
        engine::Log().warn("The cloud could not be opened: {}", cloudConnection.Err().message);
    }
    {
        app::ServicesConfig services;
        if (cloudOwner) {
            services.client = &cloudOwner->GetClient();
            services.cloudUrl = cloudOwner->Url();
        }
        services.launchUrl = options.url;
        services.adsUrl = services.cloudUrl;
        services.fallbackAdsUrl = options.fallbackAdsUrl;
        services.country = options.country;
        services.testAds = options.testAds;
        services.adsFromStart = options.adsFromStart;
        services.appVersion = BINGO_VERSION;
        app::ConfigureServices(services);
    }

    engine::SceneManager& scenes = eng.Scenes();
    auto sceneTrace = scenes.activeSceneChanged.Connect([](engine::Scene&, engine::Scene& next) {
        engine::Trace::Emit("scene", {{"name", next.Name()}});
    });
    app::RegisterScenes(scenes);
    // The first pump reads the display's refresh rate, which the manager's start-up uses.
    if (!virtualClock && !engine::PumpSdlEvents(eng))
        return 0;
    scenes.LoadScene(Escenas::kInicial);
    if (options.autoplay && (!options.profileName.empty() || options.showRanking)) {
        AutoplayPerfilConfig config;
        config.panel = options.showRanking ? AutoplayPerfilConfig::Panel::Ranking : AutoplayPerfilConfig::Panel::Perfil;
        config.nombre = options.profileName;
        config.foto = options.profilePhoto;
        AutoplayPerfil::Crear(scenes.ActiveScene().Root(), config);
    } else if (options.autoplay) {
        AutoplayConfig config;
        config.modo = *ParseModoAutoplay(options.mode);
        config.cartones = options.cards;
        config.velocidad = options.speed;
        config.bots = options.bots;
        config.desdeMenu = options.fromMenu;
        config.partidas = options.games;
        config.online = options.online == "create"   ? eOnlineAutoplay::crear
                        : options.online == "join"   ? eOnlineAutoplay::unirse
                        : options.online == "link"   ? eOnlineAutoplay::enlace
                        : options.online == "replay" ? eOnlineAutoplay::replay
                                                     : eOnlineAutoplay::ninguno;
        config.objetivo = options.onlineTarget;
        config.jugadores = options.players;
        config.anuncios = *ParseAnunciosAutoplay(options.ads);
        Autoplay::Crear(scenes.ActiveScene().Root(), config);
    }

    int frames = 0;
    bool shotTaken = false;
    bool boardOpened = false;
    bool hadFocus = true;
    auto last = std::chrono::steady_clock::now();
    // A paced virtual clock: several processes share one time line, R game seconds a second.
    const auto pacedStart = last;
    double virtualElapsed = 0.0;
    while (!eng.QuitRequested() && !g_stop) {
        double dt = kVirtualDt;
        if (!virtualClock) {
            if (!engine::PumpSdlEvents(eng))
                break;
            // The review and store flows need to know when the game loses and regains the focus.
            const bool focused = SDL_GetKeyboardFocus() != nullptr;
            if (focused != hadFocus) {
                hadFocus = focused;
                platform::AppFocus::Notify(focused);
            }
            auto now = std::chrono::steady_clock::now();
            dt = std::chrono::duration<double>(now - last).count();
            last = now;
            // A long stall (a debugger, a dragged window) must not jump the game ahead.
            if (dt > 0.25)
                dt = 0.25;
        }
        // The board needs a moment to animate open before the shot.
        if (options.showBoard && !boardOpened && Ctrl_Bingo::Instance &&
            Ctrl_Bingo::Instance->views.matrizNumerosSalidos &&
            engine::Time::realtimeSinceStartup() + 1.0 >= options.at) {
            Ctrl_Bingo::Instance->views.matrizNumerosSalidos->Abrir();
            boardOpened = true;
        }
        if (pendingOffscreen && engine::Time::realtimeSinceStartup() + dt + 1e-9 >= options.at)
            eng.SetRenderer(std::move(pendingOffscreen));
        eng.Frame(dt);
        ++frames;
        if (virtualClock && options.clockRate <= 0.0 && Brevant::AdsManager::Instance().IsAnyFormatRequested()) {
            // Unpaced, a loopback fetch of a few milliseconds would take minutes of game time
            // (ads back too late for the results, a collapsible banner's 30 s gone before it
            // arrives): while an ad server's answer is awaited the clock runs at real time.
            std::this_thread::sleep_for(std::chrono::duration<double>(dt));
        }
        if (virtualClock && options.clockRate > 0.0) {
            virtualElapsed += dt;
            const auto due = pacedStart + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                              std::chrono::duration<double>(virtualElapsed / options.clockRate));
            if (std::chrono::steady_clock::now() < due)
                std::this_thread::sleep_until(due);
        }
        if (!virtualClock) {
            // Vsync paces the frames; without it (software rendering) hold the target rate.
            const int fps = eng.TargetFrameRate() > 0 ? eng.TargetFrameRate() : 60;
            const auto next = last + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                         std::chrono::duration<double>(1.0 / fps));
            if (std::chrono::steady_clock::now() + std::chrono::milliseconds(1) < next)
                std::this_thread::sleep_until(next);
        }
        if (screenshot && engine::Time::realtimeSinceStartup() + 1e-9 >= options.at) {
            shotTaken = offscreen->WritePng(options.screenshot);
            break;
        }
        if (options.frames > 0 && frames >= options.frames)
            break;
    }

    if (!eng.QuitRequested())
        eng.RequestQuit();
    // Leaving the room at quit queues its deletions (they reach the client's queue a moment
    // later): give them up to 2 s to reach the cloud, so the others learn of it now rather than
    // by a timeout.
    if (cloudOwner) {
        cloud::Client& client = cloudOwner->GetClient();
        const auto start = std::chrono::steady_clock::now();
        while (client.GetConnectionState() == cloud::ConnectionState::Online) {
            const auto waited = std::chrono::steady_clock::now() - start;
            if (waited > std::chrono::seconds(2) ||
                (waited > std::chrono::milliseconds(50) && client.PendingWrites() == 0))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    engine::PlayerPrefs::Shared().Save();
    engine::Trace::Emit("quit", {{"frames", frames}});
    app::ShutdownServices();
    singleInstance.reset();
    engine::Trace::Close();
    if (screenshot && !shotTaken) {
        std::cerr << "bingo: the screenshot was not written to " << options.screenshot << "\n";
        return 1;
    }
    return 0;
}
