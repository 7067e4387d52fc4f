// bingo-loadgen: a bounded load test of bingo-cloud over loopback (see docs/performance.md).
#include <CLI/CLI.hpp>
#include <cstdio>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>

#include "LoadGenerator.h"
#include "PubSubReference.h"

namespace {

// Turns the command line into LoadSettings, picks a mode and returns the exit code: 0 for a
// completed load run, 1 for one whose report is not completed, 2 when there is no server binary to
// start. Option defaults come from the initializers in LoadSettings, so a default is changed
// there.
int Run(int argc, char** argv) {
    loadgen::LoadSettings s;
    CLI::App app{"bingo-loadgen: players in rooms publishing drawn numbers, listening, and claiming at once"};
    app.add_option(
        "--url", s.urls,
        "use this running server (ws://127.0.0.1:PORT); repeat for nodes sharing one database; default: start bingo-cloud");
    app.add_option("--server-pid", s.serverPid,
                   "with --url: the (first) server's process id, for memory and CPU figures");
    app.add_option("--server", s.serverBinary, "the bingo-cloud binary to start (default: next to this program)");
    app.add_option("--players,-n", s.players, "players")->capture_default_str()->check(CLI::Range(2, 20000));
    app.add_option("--room-size,-m", s.roomSize, "players per room")->capture_default_str()->check(CLI::Range(2, 100));
    app.add_option("--interval-ms,-t", s.intervalMs, "ms between two balls of a room")
        ->capture_default_str()
        ->check(CLI::Range(10, 60000));
    app.add_option("--balls", s.balls, "balls per room")->capture_default_str()->check(CLI::Range(1, 75));
    app.add_option("--claimers", s.claimers, "members per room claiming the same prize at once")
        ->capture_default_str()
        ->check(CLI::Range(1, 100));
    app.add_option("--io-threads", s.ioThreads, "client I/O threads")->capture_default_str()->check(CLI::Range(1, 64));
    app.add_option("--max-seconds", s.maxSeconds, "stop the run after this long")
        ->capture_default_str()
        ->check(CLI::Range(5, 3600));
    // Zero means the option was not given; any other port selects the reference mode.
    unsigned short referencePort = 0;
    app.add_option(
        "--reference-pubsub", referencePort,
        "instead of bingo-cloud: the same fan-out against a Redis-protocol publish/subscribe server on 127.0.0.1:PORT");
    bool verbose = false;
    app.add_flag("--verbose", verbose, "client log lines too");
    // The macro itself returns from Run on a parse error, a value outside its range or --help, so
    // the ranges above hold from here on.
    CLI11_PARSE(app, argc, argv);

    // Handled before the binary is looked up, because this mode needs no bingo-cloud.
    if (referencePort) {
        std::cout << loadgen::RunPubSubReference(s, referencePort);
        return 0;
    }
    if (s.urls.empty() && s.serverBinary.empty()) {
        // The error_code overload keeps a failed lookup from throwing; self is then empty and the
        // path becomes plain "bingo-cloud", relative to the working directory. A program at
        // /opt/x/bingo-loadgen gives /opt/x/bingo-cloud.
        std::error_code ec;
        auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
        s.serverBinary = (self.parent_path() / "bingo-cloud").string();
    }
    // With --url nothing is started, so the binary is not needed and not checked.
    if (s.urls.empty() && access(s.serverBinary.c_str(), X_OK) != 0) {
        std::cerr << "bingo-loadgen: no bingo-cloud binary at " << s.serverBinary << " (use --server or --url)\n";
        return 2;
    }
    spdlog::set_level(verbose ? spdlog::level::info : spdlog::level::warn);
    auto report = loadgen::RunLoad(s);
    std::cout << loadgen::FormatReport(s, report);
    return report.completed ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    // Nothing may escape main: an unexpected failure is reported and the program exits 1.
    try {
        return Run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bingo-loadgen: %s\n", e.what());
    } catch (...) {
        std::fputs("unexpected failure\n", stderr);
    }
    return 1;
}
