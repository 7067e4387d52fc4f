// Whole online games played by real `bingo` processes against a real bingo-cloud on a loopback
// port, at a paced virtual clock of 20 game seconds per second.
#include "cloud/client/LiveServer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <sched.h>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Json = nlohmann::json;

// Game seconds per real second. A guest gives up on a host after 45 game seconds without a
// ball: at 20 that is 2.25 s of real time, which a sanitizer build on a small machine, shared
// with other tests, can stall for. There the clock runs slower and every wait is stretched by
// the same factor. BINGO_TEST_CLOCK_RATE sets it outright.
double ClockRate() {
    static const double rate = [] {
        if (const char* e = std::getenv("BINGO_TEST_CLOCK_RATE"); e && std::atof(e) > 0)
            return std::atof(e);
        cpu_set_t cpus;
        CPU_ZERO(&cpus);
        const int count = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
#if defined(__SANITIZE_ADDRESS__)
        const bool sanitized = true;
#else
        const bool sanitized = false;
#endif
        return count >= 8 ? 20.0 : sanitized ? 8.0 : 12.0;
    }();
    return rate;
}

/// A real-time limit written for a clock of 20, stretched to the clock in use.
std::chrono::milliseconds Limit(std::chrono::seconds at20) {
    return std::chrono::milliseconds(static_cast<long long>(at20.count() * 1000.0 * 20.0 / ClockRate()));
}

class OnlineProcessTest : public ::testing::Test {
protected:
    struct Jugador {
        pid_t pid = -1;
        fs::path trace;
        int rc = -1;
    };

    void SetUp() override {
        std::random_device rd;
        root = fs::temp_directory_path() / ("bingo_online_" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(root);
        server = std::make_unique<cloud::test::LiveServer>(root / "srv");
        server->Start();
    }
    void TearDown() override {
        if (HasFailure())
            DumpTails();
        for (Jugador& j : jugadores)
            if (j.pid > 0 && j.rc < 0) {
                kill(j.pid, SIGKILL);
                waitpid(j.pid, nullptr, 0);
            }
        server.reset();
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    /// On a failure, the end of every player's trace and log, so a run on another machine says
    /// where each process stood.
    void DumpTails() const {
        for (size_t i = 0; i < jugadores.size(); ++i)
            for (const fs::path& f : {jugadores[i].trace, jugadores[i].trace.parent_path() / "log.txt"}) {
                std::ifstream in(f);
                std::vector<std::string> lineas;
                for (std::string l; std::getline(in, l);)
                    lineas.push_back(std::move(l));
                const size_t desde = lineas.size() > 25 ? lineas.size() - 25 : 0;
                std::printf("--- player %zu: %s (last %zu of %zu lines)\n", i, f.filename().c_str(),
                            lineas.size() - desde, lineas.size());
                for (size_t k = desde; k < lineas.size(); ++k)
                    std::printf("%s\n", lineas[k].c_str());
            }
    }

    /// Starts one `bingo` with its own data folder; returns its index.
    size_t Lanzar(const std::vector<std::string>& extra) {
        const size_t i = jugadores.size();
        const fs::path dir = root / ("p" + std::to_string(i));
        fs::create_directories(dir);
        Jugador j;
        j.trace = dir / "trace.jsonl";
        std::vector<std::string> args{BINGO_BINARY,
                                      "--headless",
                                      "--cloud",
                                      server->Url(),
                                      "--data-dir",
                                      dir.string(),
                                      "--trace",
                                      j.trace.string(),
                                      "--autoplay",
                                      "--clock-rate",
                                      std::to_string(ClockRate())};
        args.insert(args.end(), extra.begin(), extra.end());
        j.pid = fork();
        if (j.pid == 0) {
            const std::string log = (dir / "log.txt").string();
            freopen(log.c_str(), "w", stdout);
            freopen(log.c_str(), "a", stderr);
            std::vector<char*> argv;
            for (std::string& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        jugadores.push_back(j);
        return i;
    }

    static std::vector<Json> Eventos(const fs::path& trace, const std::string& ev = {}) {
        std::vector<Json> out;
        std::ifstream in(trace);
        std::string linea;
        while (std::getline(in, linea)) {
            Json j = Json::parse(linea, nullptr, false);
            if (!j.is_discarded() && (ev.empty() || j.value("ev", "") == ev))
                out.push_back(std::move(j));
        }
        return out;
    }
    std::vector<Json> Eventos(size_t i, const std::string& ev) const { return Eventos(jugadores[i].trace, ev); }

    /// Waits for the first event of that name in the player's trace.
    std::optional<Json> Esperar(size_t i, const std::string& ev, std::chrono::seconds limite = 30s) {
        const auto fin = std::chrono::steady_clock::now() + Limit(limite);
        while (std::chrono::steady_clock::now() < fin) {
            auto e = Eventos(i, ev);
            if (!e.empty())
                return e.front();
            std::this_thread::sleep_for(50ms);
        }
        return std::nullopt;
    }
    /// Waits for every player to exit; true when all did in time.
    bool EsperarFin(std::chrono::seconds limite) {
        const auto fin = std::chrono::steady_clock::now() + Limit(limite);
        for (Jugador& j : jugadores) {
            while (j.rc < 0 && std::chrono::steady_clock::now() < fin) {
                int status = 0;
                if (waitpid(j.pid, &status, WNOHANG) == j.pid)
                    j.rc = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                else
                    std::this_thread::sleep_for(50ms);
            }
            if (j.rc < 0)
                return false;
        }
        return true;
    }

    /// A creator and `invitados` guests in one room; returns the room code.
    std::string Sala(size_t invitados, const std::vector<std::string>& extraInvitados = {},
                     const std::vector<std::string>& extraCreador = {}) {
        std::vector<std::string> creador{"--online", "create", "--players", std::to_string(invitados + 1)};
        creador.insert(creador.end(), extraCreador.begin(), extraCreador.end());
        Lanzar(creador);
        auto room = Esperar(0, "room");
        EXPECT_TRUE(room) << "the creator made no room";
        if (!room)
            return {};
        EXPECT_EQ(room->value("role", ""), "creador");
        const std::string codigo = room->value("code", "");
        for (size_t g = 0; g < invitados; ++g) {
            std::vector<std::string> args{"--online", "join", codigo};
            args.insert(args.end(), extraInvitados.begin(), extraInvitados.end());
            Lanzar(args);
        }
        return codigo;
    }

    static std::vector<int> Bolas(const std::vector<Json>& eventos) {
        std::vector<int> out;
        for (const Json& e : eventos)
            out.push_back(e.value("n", 0));
        return out;
    }

    /// Every table agrees on every prize's winner, and exactly one player's claim won it.
    void ComprobarGanadores() {
        std::map<std::string, std::string> ganador;
        for (size_t i = 0; i < jugadores.size(); ++i)
            for (const Json& p : Eventos(i, "prize")) {
                const std::string premio = p.value("prize", "");
                const std::string quien = p.value("winner", "");
                auto [it, nuevo] = ganador.emplace(premio, quien);
                EXPECT_EQ(it->second, quien) << "player " << i << " saw another winner of " << premio;
            }
        EXPECT_EQ(ganador.count("bingo"), 1u);
        std::map<std::string, int> ganados;
        for (size_t i = 0; i < jugadores.size(); ++i) {
            const std::string uid = Eventos(i, "signed_in").at(0).value("uid", "");
            int premiosPropios = 0;
            for (const Json& c : Eventos(i, "claim_result"))
                if (c.value("won", false)) {
                    ++ganados[c.value("prize", "")];
                    ++premiosPropios;
                    EXPECT_EQ(ganador[c.value("prize", "")], uid) << "player " << i << " credited a prize it lost";
                }
            // The results pay only what the player's own claims won.
            auto res = Eventos(i, "results");
            ASSERT_EQ(res.size(), 1u) << "player " << i;
            if (premiosPropios == 0)
                EXPECT_EQ(res[0].value("cards_won", -1), 0) << "player " << i;
            else
                EXPECT_GT(res[0].value("cards_won", 0), 0) << "player " << i;
        }
        for (const auto& [premio, quien] : ganador)
            EXPECT_EQ(ganados[premio], 1) << premio << " was credited " << ganados[premio] << " times";
    }

    fs::path root;
    std::unique_ptr<cloud::test::LiveServer> server;
    std::vector<Jugador> jugadores;
};

TEST_F(OnlineProcessTest, ACreatorAndTwoGuestsPlayOneGameWithTheSameBallsAndOneWinnerPerPrize) {
    ASSERT_FALSE(Sala(2).empty());
    ASSERT_TRUE(EsperarFin(100s));
    const std::vector<int> bolas = Bolas(Eventos(0, "ball"));
    EXPECT_GE(bolas.size(), 20u);
    for (size_t i = 0; i < jugadores.size(); ++i) {
        EXPECT_EQ(jugadores[i].rc, 0) << "player " << i;
        EXPECT_EQ(Bolas(Eventos(i, "ball")), bolas) << "player " << i;
        auto fin = Eventos(i, "autoplay_end");
        ASSERT_EQ(fin.size(), 1u);
        EXPECT_EQ(fin[0].value("reason", ""), "results claimed") << "player " << i;
        EXPECT_EQ(Eventos(i, "lobby").back().value("players", 0), 3) << "player " << i;
    }
    ComprobarGanadores();
}

TEST_F(OnlineProcessTest, EightPlayersPressingBingoOnTheSameBallGiveOneWinner) {
    // Everyone shares a seed: the same cards, the same reactions, the same presses.
    ASSERT_FALSE(Sala(7, {"--seed", "4242"}, {"--seed", "4242"}).empty());
    ASSERT_TRUE(EsperarFin(110s));
    int pulsaron = 0;
    int ganadas = 0;
    std::set<int> bolasDelBingo; // the newest ball each table had at its first bingo claim
    for (size_t i = 0; i < jugadores.size(); ++i) {
        int ultima = 0;
        bool pulso = false;
        for (const Json& e : Eventos(jugadores[i].trace)) {
            const std::string ev = e.value("ev", "");
            if (ev == "ball") {
                ultima = e.value("n", 0);
            } else if (ev == "claim_result" && e.value("prize", "") == "bingo") {
                // A loser whose table has not heard of the winner yet may press again.
                ganadas += e.value("won", false) ? 1 : 0;
                if (!pulso)
                    bolasDelBingo.insert(ultima);
                pulso = true;
            }
        }
        pulsaron += pulso ? 1 : 0;
    }
    EXPECT_EQ(pulsaron, 8);
    EXPECT_EQ(ganadas, 1);
    EXPECT_EQ(bolasDelBingo.size(), 1u) << "the presses came on different balls";
    ComprobarGanadores();
}

TEST_F(OnlineProcessTest, GuestsLeaveWithHostLeftWhenTheCreatorIsKilledMidGame) {
    ASSERT_FALSE(Sala(2).empty());
    ASSERT_TRUE(Esperar(1, "ball", 40s));
    kill(jugadores[0].pid, SIGKILL);
    waitpid(jugadores[0].pid, nullptr, 0);
    jugadores[0].rc = 137;
    const auto muerte = std::chrono::steady_clock::now();
    // 45 game seconds without a ball (2.25 s at a clock of 20); the room itself remains.
    for (size_t i = 1; i < jugadores.size(); ++i) {
        auto h = Esperar(i, "host_left", 15s);
        ASSERT_TRUE(h) << "guest " << i;
        EXPECT_EQ(h->value("reason", ""), "no ball");
    }
    EXPECT_LT(std::chrono::steady_clock::now() - muerte, Limit(12s));
    ASSERT_TRUE(EsperarFin(20s));
    for (size_t i = 1; i < jugadores.size(); ++i)
        EXPECT_EQ(Eventos(i, "autoplay_end").at(0).value("reason", ""), "back in the menu");
}

TEST_F(OnlineProcessTest, ACreatorThatQuitsMidGameDeletesTheRoomAndTheGuestsLeaveAtOnce) {
    ASSERT_FALSE(Sala(2).empty());
    ASSERT_TRUE(Esperar(1, "ball", 40s));
    kill(jugadores[0].pid, SIGTERM);
    for (size_t i = 1; i < jugadores.size(); ++i) {
        auto h = Esperar(i, "host_left", 10s);
        ASSERT_TRUE(h) << "guest " << i;
        EXPECT_EQ(h->value("reason", ""), "room deleted");
    }
    ASSERT_TRUE(EsperarFin(20s));
    EXPECT_EQ(jugadores[0].rc, 0);
}

TEST_F(OnlineProcessTest, ThreePlayersPlayingAgainAtOnceEndInOneRoom) {
    for (int i = 0; i < 3; ++i)
        Lanzar({"--online", "replay", "r3play", "--players", "3"});
    ASSERT_TRUE(EsperarFin(100s));
    std::map<std::string, int> roles;
    for (size_t i = 0; i < jugadores.size(); ++i) {
        auto room = Eventos(i, "room");
        ASSERT_EQ(room.size(), 1u) << "player " << i;
        EXPECT_EQ(room[0].value("code", ""), "r3play");
        ++roles[room[0].value("role", "")];
        EXPECT_EQ(Eventos(i, "results").size(), 1u) << "player " << i;
    }
    EXPECT_EQ(roles["creador"], 1);
    EXPECT_EQ(roles["usuario"], 2);
}

TEST_F(OnlineProcessTest, BadOnlineCommandLinesAreRefusedBeforeAnythingRuns) {
    const std::vector<std::vector<std::string>> malas{{"--online", "join", "../abc1"},
                                                      {"--online", "join", "abc12"},
                                                      {"--online", "join", "ab c12"},
                                                      {"--online", "join"},
                                                      {"--online", "teleport"},
                                                      {"--online", "create", "abc123"},
                                                      {"--online", "create", "--players", "1"},
                                                      {"--online", "join", "abc123", "--players", "3"},
                                                      {"--online", "link", "http://x?game=abc123"},
                                                      {"--online", "create", "--clock-rate", "0"}};
    for (const auto& mala : malas) {
        const size_t i = Lanzar(mala);
        ASSERT_TRUE(EsperarFin(20s));
        EXPECT_EQ(jugadores[i].rc, 2) << mala.back();
        EXPECT_TRUE(Eventos(i, "room").empty());
    }
    // Upper case and blanks are only tidied: the code is taken.
    const size_t i = Lanzar({"--online", "join", " ZZZZZZ "});
    ASSERT_TRUE(EsperarFin(30s));
    EXPECT_EQ(Eventos(i, "autoplay_end").at(0).value("reason", ""), "no such room");
}

TEST_F(OnlineProcessTest, AWrongCodeEndsTheRunWithoutARoom) {
    Lanzar({"--online", "join", "zzzzzz"});
    ASSERT_TRUE(EsperarFin(30s));
    EXPECT_TRUE(Eventos(0, "room").empty());
    EXPECT_EQ(Eventos(0, "autoplay_end").at(0).value("reason", ""), "no such room");
}

// The way in through a link: opened at launch, kept until the menu is up, then joined with the
// code fixed by trimming and lower case, as a typed one would be.
TEST_F(OnlineProcessTest, ALinkAtLaunchJoinsTheRoomOnceTheMenuIsUp) {
    Lanzar({"--online", "create", "--players", "2"});
    auto room = Esperar(0, "room");
    ASSERT_TRUE(room);
    std::string codigo = room->value("code", "");
    std::string mayusculas = codigo;
    for (char& c : mayusculas)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    Lanzar({"--online", "link", "bingo://127.0.0.1?game=" + mayusculas});
    ASSERT_TRUE(EsperarFin(120s));
    EXPECT_EQ(jugadores[1].rc, 0);
    auto menu = Eventos(1, "scene");
    auto unirse = Eventos(1, "deeplink_join");
    ASSERT_EQ(unirse.size(), 1u);
    EXPECT_EQ(unirse[0].value("code", ""), mayusculas);
    // The menu was there before the link was handed over.
    const auto enMenu =
        std::find_if(menu.begin(), menu.end(), [](const Json& e) { return e.value("name", "") == "Menu"; });
    ASSERT_NE(enMenu, menu.end());
    EXPECT_LT(enMenu->value("t", 0.0), unirse[0].value("t", 0.0));
    auto guest = Eventos(1, "room");
    ASSERT_EQ(guest.size(), 1u);
    EXPECT_EQ(guest[0].value("code", ""), codigo);
    EXPECT_EQ(guest[0].value("role", ""), "usuario");
    EXPECT_EQ(Eventos(1, "results").size(), 1u);
    EXPECT_EQ(Eventos(0, "results").size(), 1u);
}

} // namespace
