#pragma once
// The `bingo` command line.

#include <cstdint>
#include <optional>
#include <string>

struct BingoOptions {
    std::string url;
    bool headless = false;
    int frames = 0; // 0: no limit
    std::optional<std::uint64_t> seed;
    std::string dataDir;
    std::string cloudUrl;
    bool offline = false;
    int embeddedPort = 47575;
    std::string lang;
    std::string screenshot;
    double at = 0.0;
    bool showBoard = false;
    std::string trace;
    std::string prefsPassword;
    std::string prefsSalt;
    // One game played by itself (tests, bug reports, benchmarks).
    bool autoplay = false;
    std::string mode = "solo";
    int cards = 1;
    float speed = 1.0f;
    int bots = 3;
    // Autoplay through the menu and the bots room, for several games.
    bool fromMenu = false;
    int games = 1;
    // Autoplay of the profile (name, optional photo file) or of the ranking panel.
    std::string profileName;
    std::string profilePhoto;
    bool showRanking = false;
    // Online autoplay: "create", "join" or "link" (empty: none), with the room code or link.
    std::string online;
    std::string onlineTarget;
    int players = 2;
    /// Autoplay: what it does with full-screen ads, "watch" or "skip".
    std::string ads = "watch";
    /// Seconds of game time per real second; 0 unless given (online runs then use 1).
    double clockRate = 0.0;
    // Ads
    std::string country;        ///< two letters, upper-case; empty: the locale's
    std::string fallbackAdsUrl; ///< the fallback house-ad server
    bool testAds = false;
    bool adsFromStart = false;
};

/// Parses argv. Returns an exit code when the program must stop now (0 after --help, 2 for a
/// bad command line, with the message on stderr); nothing to go on.
std::optional<int> ParseBingoCommandLine(int argc, char** argv, BingoOptions& out);
