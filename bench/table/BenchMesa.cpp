// The table's costs: a whole headless game played by the autoplay driver (through the command
// line, and in this process), one frame at the table (headless and drawn offscreen), and what a
// game returns in cards against what it costs.

#include "app/Autoplay.h"
#include "app/SceneRegistry.h"
#include "engine/Assets.h"
#include "engine/AudioDevice.h"
#include "engine/DataDir.h"
#include "engine/EncryptedPrefs.h"
#include "engine/Engine.h"
#include "engine/HeadlessClock.h"
#include "engine/Log.h"
#include "engine/Node.h"
#include "engine/PlayerPrefs.h"
#include "engine/Random.h"
#include "engine/Renderer.h"
#include "engine/SceneManager.h"
#include "progress/Ctrl_FinPartida.h"
#include "rules/Carton.h"
#include "rules/MesaBingo.h"
#include "rules/SeededRandom.h"
#include "services/EventManager.h"
#include "shell/GameManager.h"
#include "shell/PrefsKeys.h"
#include "table/Ctrl_Bingo.h"
#include "table/EscenaJuego.h"
#include "table/TableContent.h"
#ifdef BINGO_BENCH_OFFSCREEN
#include "engine/sdl/SdlRenderer.h"
#endif

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Carpeta {
    Carpeta() {
        root = std::filesystem::temp_directory_path() / ("bingo_bench_table_" + std::to_string(::getpid()));
        std::filesystem::create_directories(root / "data");
        engine::SetDataDir(root / "data");
        engine::Assets::SetRoot(BINGO_BENCH_ASSET_DIR);
        engine::PlayerPrefs::ResetShared();
        engine::EncryptedPrefs::CloseShared();
    }
    ~Carpeta() {
        engine::PlayerPrefs::ResetShared();
        engine::EncryptedPrefs::CloseShared();
        engine::SetDataDir({});
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    std::filesystem::path root;
};

void RegistrarEscenas(engine::Engine& eng, std::function<void(engine::Scene&)> menu) {
    eng.Scenes().Register("Menu", std::move(menu));
    eng.Scenes().Register("Juego2", [](engine::Scene& s) { app::BuildTableWithResults(s.Root()); });
}

// The command line itself: `bingo` run as a user runs it, in a child process, its CPU (user +
// system) taken from the kernel. It reports the whole game, the start-up alone (--frames 1) and
// their difference: what a game costs beyond start-up. Peak resident memory of both too.
struct ChildCost {
    double cpuSeconds = 0;
    double peakMiB = 0;
    bool ok = false;
};

ChildCost RunBingo(std::vector<std::string> args) {
    std::error_code ec;
    const auto data = std::filesystem::temp_directory_path() / ("bingo_bench_cli_" + std::to_string(::getpid()));
    std::filesystem::remove_all(data, ec);
    std::filesystem::create_directories(data, ec);
    args.insert(args.begin(), BINGO_BENCH_BINGO);
    for (const char* a : {"--headless", "--offline", "--data-dir"})
        args.emplace_back(a);
    args.push_back(data.string());
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    ChildCost cost;
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int quiet = ::open("/dev/null", O_WRONLY);
        ::dup2(quiet, 1);
        ::dup2(quiet, 2);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (pid > 0 && ::wait4(pid, &status, 0, &usage) == pid) {
        auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
        cost.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
        cost.peakMiB = double(usage.ru_maxrss) / 1024.0;
        cost.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    std::filesystem::remove_all(data, ec);
    return cost;
}

void BM_CommandLineGame(benchmark::State& state) {
    double game = 0, startup = 0, gamePeak = 0, startupPeak = 0;
    for (auto _ : state) {
        const ChildCost g = RunBingo({"--autoplay", "--mode", "solo", "--cards", "4", "--bots", "3", "--seed", "7"});
        const ChildCost s = RunBingo({"--frames", "1"});
        if (!g.ok || !s.ok) {
            state.SkipWithError("bingo did not run to its end");
            return;
        }
        state.SetIterationTime(g.cpuSeconds);
        game += g.cpuSeconds;
        startup += s.cpuSeconds;
        gamePeak = std::max(gamePeak, g.peakMiB);
        startupPeak = std::max(startupPeak, s.peakMiB);
    }
    const double n = double(state.iterations());
    state.counters["game_cpu_s"] = game / n;
    state.counters["startup_cpu_s"] = startup / n;
    state.counters["beyond_startup_s"] = (game - startup) / n;
    state.counters["game_peak_MiB"] = gamePeak;
    state.counters["startup_peak_MiB"] = startupPeak;
}
BENCHMARK(BM_CommandLineGame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// A whole solo game against three bots at speed 1, in this process, from a menu that only sets
// up the game manager to the autoplay's quit, with the renderer and audio device the command
// line installs headless.
void BM_PartidaHeadless(benchmark::State& state) {
    engine::Log().set_level(spdlog::level::warn);
    int64_t frames = 0;
    for (auto _ : state) {
        Carpeta carpeta;
        engine::Engine eng;
        eng.SetRenderer(std::make_unique<engine::NullRenderer>());
        eng.SetAudioDevice(std::make_unique<engine::NullAudioDevice>());
        engine::HeadlessClock clock(eng);
        Brevant::EventManager eventos;
        engine::Random::Seed(static_cast<uint64_t>(state.iterations()) + 1);
        AutoplayConfig cfg;
        cfg.modo = static_cast<eModoAutoplay>(state.range(0));
        cfg.cartones = 4;
        RegistrarEscenas(eng, [cfg](engine::Scene& s) {
            if (!GameManager::Instance) {
                s.Root().AddChild("GameManager").AddComponent<GameManager>();
                Autoplay::Crear(s.Root(), cfg);
            }
        });
        eng.Scenes().LoadScene("Menu");
        while (!eng.QuitRequested()) {
            clock.Step(1);
            ++frames;
        }
    }
    state.counters["frames_per_game"] = benchmark::Counter(static_cast<double>(frames) / state.iterations());
}
BENCHMARK(BM_PartidaHeadless)
    ->Arg(static_cast<int>(eModoAutoplay::solo))
    ->Arg(static_cast<int>(eModoAutoplay::single))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// One frame of a four-card table in the middle of a game.
void BM_FrameMesa(benchmark::State& state) {
    engine::Log().set_level(spdlog::level::warn);
    Carpeta carpeta;
    engine::Engine eng;
    engine::HeadlessClock clock(eng);
    Brevant::EventManager eventos;
    engine::Random::Seed(9);
    RegistrarEscenas(eng, [](engine::Scene& s) {
        auto& gm = s.Root().AddChild("GameManager").AddComponent<GameManager>();
        gm.numCartones = 4;
        gm.lBotsPartidaAct.push_back(std::make_shared<DatosBot>(DatosBot{"B", "pictures/bot_1.png", 1}));
    });
    SetPref(PrefsKeys::premios_tuto, 1);
    SetPref(PrefsKeys::tuto_bingo, 1);
    eng.Scenes().LoadScene("Menu");
    clock.Step(1);
    eng.Scenes().LoadScene("Juego2");
    clock.RunFor(60.0); // several balls on the table, cards laid out
#ifdef BINGO_BENCH_OFFSCREEN
    if (state.range(0) == 1)
        eng.SetRenderer(engine::CreateOffscreenRenderer(720, 1280));
#endif
    for (auto _ : state)
        eng.Frame(1.0 / 60.0);
}
BENCHMARK(BM_FrameMesa)->Arg(0)->ArgName("drawn")->Unit(benchmark::kMicrosecond);
#ifdef BINGO_BENCH_OFFSCREEN
BENCHMARK(BM_FrameMesa)->Arg(1)->ArgName("drawn")->Unit(benchmark::kMicrosecond);
#endif

// The card economy, from the rules alone: the player claims about a second after each ball,
// before the bots look (2-3 s); each bot looks with chance (5·level + 1)/100. The first claim of
// a game pays 3 extra cards per prize. A single player game has 50 balls, with bots 75.
class MesaSimulada : public MesaBingo {};

void BM_Economia(benchmark::State& state) {
    const int cartones = static_cast<int>(state.range(0));
    const int bots = static_cast<int>(state.range(1));
    const int nivelBots = static_cast<int>(state.range(2));
    const auto& premiosCartones = TableContent{}.aPremiosCartones;
    const auto& premiosExp = TableContent{}.aPremiosExperiencia;
    SeededRandom rnd(1234);
    double ganados = 0, exp = 0, partidas = 0;
    for (auto _ : state) {
        MesaSimulada mesa;
        mesa.bingo.Iniciar(75);
        std::vector<Carton> jugador(static_cast<size_t>(cartones)), cartonesBots(static_cast<size_t>(bots));
        for (auto& c : jugador)
            c.IniciarAmericanoAleatorio(rnd);
        for (auto& c : cartonesBots)
            c.IniciarAmericanoAleatorio(rnd);
        std::vector<ePremio> disponibles{ePremio::line,    ePremio::column,  ePremio::diagonal,
                                         ePremio::corners, ePremio::outline, ePremio::bingo};
        bool primero = true;
        int bolas = bots == 0 ? 50 : 75;
        int cartas = 0, puntos = 0;
        for (int b = 0; b < bolas && !disponibles.empty(); ++b) {
            mesa.bingo.SacarBola(rnd);
            std::vector<ePremio> mios;
            for (auto& c : jugador)
                for (ePremio p : c.CalcularPremios(disponibles, mesa))
                    if (std::find(mios.begin(), mios.end(), p) == mios.end())
                        mios.push_back(p);
            for (ePremio p : mios) {
                cartas += premiosCartones[static_cast<size_t>(p)] + (primero ? 3 : 0);
                puntos += premiosExp[static_cast<size_t>(p)];
                disponibles.erase(std::find(disponibles.begin(), disponibles.end(), p));
            }
            if (!mios.empty())
                primero = false;
            for (auto& c : cartonesBots) {
                if (rnd.Range(0, 100) > nivelBots * 5)
                    continue;
                auto suyos = c.CalcularPremios(disponibles, mesa);
                for (ePremio p : suyos) {
                    auto it = std::find(disponibles.begin(), disponibles.end(), p);
                    if (it != disponibles.end()) {
                        disponibles.erase(it);
                        primero = false;
                    }
                }
            }
        }
        ganados += cartas;
        exp += puntos;
        partidas += 1;
    }
    state.counters["cost"] = cartones;
    state.counters["cards_back"] = ganados / partidas;
    state.counters["net"] = ganados / partidas - cartones;
    state.counters["exp"] = exp / partidas;
}
BENCHMARK(BM_Economia)
    ->ArgsProduct({{1, 2, 4}, {0}, {1}})
    ->ArgsProduct({{1, 2, 4}, {1, 3}, {1, 5, 10, 20}})
    ->ArgNames({"cards", "bots", "botlevel"})
    ->Iterations(4000);

} // namespace

BENCHMARK_MAIN();
