/*
 * Declares the options with CLI11, each bound to a BingoOptions field, and lets the library check
 * single values and which options need or exclude one another. Once parsing has succeeded, a
 * series of hand-written checks covers what depends on several values or on a value's text. Some
 * of these checks also rewrite the field: language and country go to upper case, a room code to
 * its normalised form. An empty result means go on; a number is the exit code for main().
 */
#include "app/BingoCommandLine.h"

#include "online/rooms/Ctrl_PartidaOnline.h"
#include "social/FotoPerfil.h"

#include <filesystem>

#include "shell/LanguageCode.h"
#include "shell/ShellSettings.h"

#include <CLI/CLI.hpp>

#include <cctype>
#include <cmath>
#include <iostream>
#include <vector>

// Parsing writes straight into o, so fields whose options are not given keep the value they came
// in with; pass a fresh BingoOptions. After a non-empty return o may be half filled and must not
// be used.
std::optional<int> ParseBingoCommandLine(int argc, char** argv, BingoOptions& o) {
    CLI::App app{"Bingo75: 75-ball bingo against bots, alone, in a tutorial or online."};
    app.set_version_flag("--version", "0.1.0");
    app.add_option("url", o.url, "Open the game through a link: bingo://HOST?game=CODE");
    app.add_flag("--headless", o.headless,
                 "No window and no sound; a virtual clock stepped at 1/60 s without sleeping");
    app.add_option("--frames", o.frames, "Quit after N frames")->check(CLI::PositiveNumber);
    app.add_option("--seed", o.seed, "Seed of the random generator (deterministic runs)");
    app.add_option("--data-dir", o.dataDir, "Folder for preferences and the embedded cloud's database");
    // The option pointers are kept to declare relations between options, and for some to ask
    // count() later, which tells a given option from its default.
    auto* cloud = app.add_option("--cloud", o.cloudUrl, "Address of the cloud (ws://HOST:PORT)");
    auto* offline = app.add_flag("--offline", o.offline, "Run without any cloud");
    app.add_option("--embedded-port", o.embeddedPort,
                   "127.0.0.1 port of the embedded cloud used when no --cloud is given")
        ->check(CLI::Range(1, 65535));
    cloud->excludes(offline);
    app.add_option("--lang", o.lang, "Interface language for this run: EN ES FR PT RU DE IT ID");
    auto* shot = app.add_option("--screenshot", o.screenshot,
                                "Render offscreen and write a 720x1280 PNG at --at seconds, then exit");
    auto* at = app.add_option("--at", o.at, "Virtual time in seconds of the screenshot")->check(CLI::NonNegativeNumber);
    // A need works one way, so it is declared in both directions: a screenshot has no time without
    // --at, and --at means nothing without a screenshot.
    shot->needs(at);
    at->needs(shot);
    app.add_flag("--show-board", o.showBoard,
                 "With --screenshot at the table: open the board of drawn numbers a second before the shot")
        ->needs(shot);
    app.add_option("--trace", o.trace, "Write the event trace, one JSON object a line, to FILE or - (stdout)");
    app.add_option("--prefs-password", o.prefsPassword,
                   std::string("Password of the encrypted preferences (env ") + ShellSettings::kPasswordEnv + ")");
    app.add_option("--prefs-salt", o.prefsSalt,
                   std::string("Salt of the encrypted preferences (env ") + ShellSettings::kSaltEnv + ")");

    auto* autoplay = app.add_flag("--autoplay", o.autoplay, "Play one game by itself, as a person would, then quit");
    app.add_option("--mode", o.mode, "Autoplay: the kind of game (tutorial, single, solo)")
        ->check(CLI::IsMember({"tutorial", "single", "solo"}))
        ->needs(autoplay);
    app.add_option("--cards", o.cards, "Autoplay: cards to play (1-4)")->check(CLI::Range(1, 4))->needs(autoplay);
    app.add_option("--speed", o.speed, "Autoplay: ball speed (0.1-10)")->check(CLI::Range(0.1, 10.0))->needs(autoplay);
    // The range has to admit 0 for --from-menu; without that flag a 0 is turned down after
    // parsing, because a range cannot depend on another option.
    auto* bots = app.add_option("--bots", o.bots, "Autoplay, solo: opponents (1-3; 0-3 with --from-menu)")
                     ->check(CLI::Range(0, 3))
                     ->needs(autoplay);
    auto* fromMenu = app.add_flag("--from-menu", o.fromMenu,
                                  "Autoplay: start at the menu and go through the bots room, as a person would")
                         ->needs(autoplay);
    app.add_option("--games", o.games, "Autoplay from the menu: games to play (1-1000)")
        ->check(CLI::Range(1, 1000))
        ->needs(fromMenu);

    auto* profileName = app.add_option("--profile-name", o.profileName,
                                       "Autoplay: open the profile once signed in, set this name, save and quit")
                            ->needs(autoplay);
    app.add_option("--profile-photo", o.profilePhoto, "Autoplay: the picture file the profile uploads")
        ->needs(profileName);
    auto* showRanking = app.add_flag("--show-ranking", o.showRanking,
                                     "Autoplay: open the ranking once signed in, trace its rows and quit")
                            ->needs(autoplay)
                            ->excludes(profileName);
    (void)showRanking;
    std::vector<std::string> online;
    // A vector of one or two words, since "create" stands alone while the other actions bring a
    // code or a link. Which word needs what is sorted out after parsing.
    auto* onlineOpt =
        app.add_option(
               "--online", online,
               "Autoplay online: \"create\", \"join CODE\", \"replay CODE\" (play again: join or create that room) "
               "or \"link URL\" (bingo://HOST?game=CODE)")
            ->expected(1, 2)
            ->needs(autoplay)
            ->excludes(fromMenu)
            ->excludes(profileName)
            ->excludes(showRanking);
    auto* players =
        app.add_option("--players", o.players,
                       "Autoplay --online create or replay: players to wait for as the creator, itself included (2-20)")
            ->check(CLI::Range(2, 20))
            ->needs(onlineOpt);
    app.add_option("--ads", o.ads, "Autoplay: watch full-screen ads to the end or skip them at once (watch, skip)")
        ->check(CLI::IsMember({"watch", "skip"}))
        ->needs(autoplay);
    // The range applies to a value that is given, so the default 0 survives and marks "not given"
    // for the check further down and for main().
    app.add_option("--clock-rate", o.clockRate,
                   "Headless: seconds of game time per real second (online runs default to 1; 0.1-100)")
        ->check(CLI::Range(0.1, 100.0));

    app.add_option("--country", o.country,
                   "The device's country (two letters, e.g. DE) for the ads' consent decision; default: the locale's");
    app.add_option("--fallback-ads-url", o.fallbackAdsUrl,
                   "Address of the fallback house-ad server (http://, https://, ws:// or wss://)");
    app.add_flag("--test-ads", o.testAds, "Ask the ad servers for the \"house-test-\" ad units");
    app.add_flag("--ads-from-start", o.adsFromStart,
                 "No ad-free start for a new player, and 1 s between full-screen ads (test runs)");

    // Help and version requests derive from ParseError in CLI11, so they must be caught first;
    // otherwise --help would end with code 2 instead of 0.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // exit() is called for its printed message; its own code is dropped in favour of a uniform
        // 2.
        app.exit(e, std::cout, std::cerr);
        return 2;
    }

    // Returns the exit code so that a check can report and leave in one statement.
    auto fail = [](const std::string& message) {
        std::cerr << "bingo: " << message << "\nRun with --help for more information.\n";
        return 2;
    };
    // Upper-cased before the lookup, so "de" is accepted as "DE". The cast to unsigned char is
    // needed because toupper is undefined for negative char values.
    if (!o.lang.empty()) {
        std::string upper;
        for (char c : o.lang)
            upper.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
        if (!ParseLanguageCode(upper))
            return fail("--lang: \"" + o.lang + "\" is not one of EN ES FR PT RU DE IT ID");
        o.lang = upper;
    }
    // count() catches an explicit --profile-name "", which the text alone could not tell from an
    // option left out. Normalizar serves as the test here: a name with nothing left after it is
    // refused.
    if (!o.profileName.empty() || profileName->count() > 0) {
        if (NombrePerfil::Normalizar(o.profileName).empty())
            return fail("--profile-name: \"" + o.profileName +
                        "\" is not a name of 1 to 20 characters without # or control characters");
        if (o.fromMenu)
            return fail("--profile-name cannot be combined with --from-menu");
    }
    // Checked before anything starts, so a wrong path fails at once rather than in the middle of a
    // run.
    if (!o.profilePhoto.empty() && !std::filesystem::is_regular_file(o.profilePhoto))
        return fail("--profile-photo: no file at " + o.profilePhoto);
    // main() chooses the profile or ranking run ahead of the game run, so --from-menu would be
    // ignored without this refusal.
    if (o.showRanking && o.fromMenu)
        return fail("--show-ranking cannot be combined with --from-menu");
    if (o.fromMenu && o.mode == "tutorial")
        return fail("--from-menu plays solo games through the bots room; it cannot play the tutorial");
    if (!o.fromMenu && bots->count() > 0 && o.bots == 0)
        return fail("--bots 0 needs --from-menu (without it, --mode single plays without bots)");
    // rfind with position 0 looks at the start of the text alone, which makes it a prefix test. It
    // is case-sensitive, and the rest of the link is not examined here.
    if (!o.url.empty() && o.url.rfind("bingo://", 0) != 0)
        return fail("\"" + o.url + "\" is not a bingo:// link");
    // main() takes the shot once the clock has reached this time, a comparison that infinity or
    // NaN never satisfies, so the loop would run on.
    if (!o.screenshot.empty() && !std::isfinite(o.at))
        return fail("--at must be a number of seconds");
    if (!online.empty()) {
        o.online = online[0];
        // A missing second word becomes an empty target, which the "link" branch then refuses
        // because it lacks the prefix.
        o.onlineTarget = online.size() > 1 ? online[1] : std::string();
        if (o.online == "create") {
            if (!o.onlineTarget.empty())
                return fail("--online create takes no code");
        } else if (o.online == "join" || o.online == "replay") {
            auto codigo = Ctrl_PartidaOnline::NormalizarCodigo(o.onlineTarget);
            if (!codigo)
                return fail("--online " + o.online + ": \"" + o.onlineTarget +
                            "\" is not a room code (6 characters of 0-9 and a-z)");
            // From here on the normalised code is used, not the text as typed.
            o.onlineTarget = *codigo;
        } else if (o.online == "link") {
            if (o.onlineTarget.rfind("bingo://", 0) != 0)
                return fail("--online link: \"" + o.onlineTarget + "\" is not a bingo:// link");
        } else {
            return fail("--online: \"" + o.online + "\" is not create, join, replay or link");
        }
        if (o.offline)
            return fail("--online cannot be combined with --offline");
    }
    // Without --online the parser has already refused --players, so this catches "join" and
    // "link". count() is needed because players defaults to 2.
    if (o.online != "create" && o.online != "replay" && players->count() > 0)
        return fail("--players needs --online create or replay");
    // main() paces the virtual clock when the rate is above 0. At 1.0, sixty frames of 1/60 s take
    // at least one real second, keeping step with other players' processes.
    if (!o.online.empty() && o.clockRate <= 0.0)
        o.clockRate = 1.0;
    // An empty address skips the test and leaves main() to choose between the embedded cloud and
    // offline.
    if (!o.cloudUrl.empty() && o.cloudUrl.rfind("ws://", 0) != 0 && o.cloudUrl.rfind("wss://", 0) != 0 &&
        o.cloudUrl.rfind("http://", 0) != 0 && o.cloudUrl.rfind("https://", 0) != 0)
        return fail("--cloud: \"" + o.cloudUrl + "\" is not a ws://, wss://, http:// or https:// address");
    if (!o.country.empty()) {
        std::string upper;
        for (char c : o.country)
            upper.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
        // The size is tested first, so both characters exist when they are read. It counts bytes:
        // "de" passes and becomes "DE", while "D" and "DEU" fail.
        if (upper.size() != 2 || !std::isalpha(static_cast<unsigned char>(upper[0])) ||
            !std::isalpha(static_cast<unsigned char>(upper[1])))
            return fail("--country: \"" + o.country + "\" is not a two-letter country code");
        o.country = upper;
    }
    if (!o.fallbackAdsUrl.empty() && o.fallbackAdsUrl.rfind("ws://", 0) != 0 &&
        o.fallbackAdsUrl.rfind("wss://", 0) != 0 && o.fallbackAdsUrl.rfind("http://", 0) != 0 &&
        o.fallbackAdsUrl.rfind("https://", 0) != 0)
        return fail("--fallback-ads-url: \"" + o.fallbackAdsUrl +
                    "\" is not a ws://, wss://, http:// or https:// address");
    return std::nullopt;
}
