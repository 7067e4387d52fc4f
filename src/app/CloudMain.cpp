// bingo-cloud: runs the server, or performs one operator command on its storage.

#include "cloud/server/HouseAdStore.h"
#include "cloud/server/ImageType.h"
#include "cloud/server/LogFormat.h"
#include "cloud/server/Server.h"
#include "cloud/server/Store.h"
#include <cstdio>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <sstream>

namespace {

// Logs go to stderr, leaving stdout to the results of the operator commands, which scripts may
// read. Call it once: spdlog throws when a logger name is registered twice. The formatter is set
// after the logger exists so that it applies to it.
void SetUpLog() {
    spdlog::set_default_logger(spdlog::stderr_color_mt("bingo-cloud"));
    spdlog::set_formatter(cloud::MakeLogFormatter());
}

// Where the data lives when --data-dir is not given: never the working folder, so every command
// run from anywhere reaches the same database. A service gets systemd's StateDirectory; a user
// the XDG data folder.
std::string DefaultDataDir() {
    // A variable that is set but empty counts as unset, here and below. "/var/lib/a:/var/lib/b"
    // yields "/var/lib/a"; without a colon, find returns npos and substr keeps the whole text.
    if (const char* state = std::getenv("STATE_DIRECTORY"); state && *state) {
        std::string first(state);
        return first.substr(0, first.find(':')); // several folders are separated by colons
    }
    // A relative path is passed over, since it would make the folder depend on where the command
    // is run.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg && xdg[0] == '/')
        return std::string(xdg) + "/bingo-cloud";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::string(home) + "/.local/share/bingo-cloud";
    return "/var/lib/bingo-cloud";
}

// Microseconds since the Unix epoch, the unit that IsoTime and ParseSince use too. It takes the
// system clock because the results must compare with calendar times; a steady clock has no fixed
// epoch.
std::int64_t NowMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Splits the time into whole seconds for the calendar part and a remainder for the fraction:
// 1500000 gives 1 s and 500000, printed as "1970-01-01T00:00:01.500000Z". The zero fill to six
// digits matters, as a remainder of 42 has to read ".000042". Expects a time from 1970 on.
std::string IsoTime(std::int64_t micros) {
    std::time_t secs = static_cast<std::time_t>(micros / 1000000);
    std::tm tm{};
    gmtime_r(&secs, &tm);
    std::ostringstream out;
    out << std::put_time(&tm, "%Y-%m-%dT%H:%M:%S") << '.' << std::setw(6) << std::setfill('0') << (micros % 1000000)
        << 'Z';
    return out.str();
}

// Unix seconds, or an ISO 8601 UTC time "YYYY-MM-DDTHH:MM:SS[Z]" (a date alone means midnight).
bool ParseSince(const std::string& text, std::int64_t& micros) {
    // Digits alone are taken as seconds, so "2024" means 2024 seconds after the epoch and not a
    // year. Too many digits for 64 bits make stoll throw, which ends in main()'s handler with code
    // 1.
    if (!text.empty() && text.find_first_not_of("0123456789") == std::string::npos) {
        micros = std::stoll(text) * 1000000;
        return true;
    }
    // Zeroed because get_time fills in just the fields its format names; the rest must not hold
    // leftovers.
    std::tm tm{};
    std::istringstream in(text);
    in >> std::get_time(&tm, "%Y-%m-%dT%H:%M:%S");
    // A date alone fails the longer format. Before the second try the error state has to be
    // cleared, the text set again to read from its start, and tm reset, because the first try may
    // have filled some fields. Text after the matched part is not looked at, which is how a
    // trailing "Z" passes.
    if (in.fail()) {
        in.clear();
        in.str(text);
        tm = {};
        in >> std::get_time(&tm, "%Y-%m-%d");
        if (in.fail())
            return false;
    }
    // timegm reads the fields as UTC, where mktime would apply the machine's time zone.
    // "1970-01-02" becomes 86400 s, stored as 86400000000.
    micros = static_cast<std::int64_t>(timegm(&tm)) * 1000000;
    return true;
}

// Splits ADDRESS:PORT into the server options. On false the options are left as they were, because
// the port is assigned only after its checks and nothing after that can refuse the text.
bool SplitListen(const std::string& listen, cloud::ServerOptions& options) {
    // The last colon is the separator, because an IPv6 address has colons of its own: "[::1]:8080"
    // splits into "[::1]" and "8080", and the brackets are then taken off to leave "::1".
    auto colon = listen.rfind(':');
    if (colon == std::string::npos)
        return false;
    std::string host = listen.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    try {
        // stoi throws when there is no number or it does not fit an int; both exceptions end as
        // false. Port 0 is allowed and asks for a free port.
        int port = std::stoi(listen.substr(colon + 1));
        if (port < 0 || port > 65535)
            return false;
        options.port = static_cast<unsigned short>(port);
    } catch (const std::exception&) {
        return false;
    }
    options.listenAddress = host;
    return true;
}

// Serves until SIGINT or SIGTERM arrives, then stops the server in order and returns 0. Returns 1
// when the server cannot start, for which the reason is logged.
int RunServer(const cloud::ServerOptions& options) {
    // Block the stop signals before any thread starts, so only sigwait sees them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // New threads inherit the signal mask of the thread that creates them, so this has to come
    // before Start.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    cloud::Server server;
    auto port = server.Start(options);
    if (!port) {
        spdlog::error("bingo-cloud: cannot start: {}", port.Err().message);
        return 1;
    }
    // Prints the port that Start returned, not the requested one, since a request for port 0 is
    // answered with a real number. endl flushes, so a script reading through a pipe sees the line
    // at once.
    std::cout << "bingo-cloud listening on " << options.listenAddress << ":" << *port << std::endl;
    int sig = 0;
    // The main thread sleeps here for the whole life of the server. The blocked signals stay
    // pending until this call takes one, so a signal that came during start-up is not lost.
    sigwait(&signals, &sig);
    spdlog::info("bingo-cloud: stopping");
    server.Stop();
    return 0;
}

// The options of `ads add`, as given.
struct AdsAddArgs {
    std::string format, unit, click, title, body, icon, cta, currency = "USD";
    std::vector<std::string> images;
    std::int64_t frameMs = 100;
    // Duration and value are held in the units the operator types; MakeHouseAd converts them to
    // the milliseconds and millionths kept in the record.
    double durationSeconds = 0;
    std::int64_t reward = 0;
    double value = 0;
};

// A picture file's bytes; an error naming the file when it is missing or not PNG/JPEG.
cloud::Result<std::string> ReadPicture(const std::string& file) {
    // Opened as binary so that the bytes reach the check and the store unchanged.
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return cloud::MakeError("not-found", "cannot read " + file);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    std::string data = bytes.str();
    // The type is judged from the content, so a file's extension plays no part.
    if (!cloud::ImageTypeOf(data))
        return cloud::MakeError("invalid-argument", file + " is not a PNG or JPEG image");
    return data;
}

// Turns the command's arguments into a creative ready to store, stopping at the first error: first
// the numbers, then the picture files, and last the check of the ad as a whole. It does not touch
// the database.
cloud::Result<cloud::NewHouseAd> MakeHouseAd(const AdsAddArgs& args) {
    cloud::NewHouseAd ad;
    auto& r = ad.record;
    r.format = args.format;
    r.unit = args.unit;
    r.click = args.click;
    r.frameMs = args.frameMs;
    r.reward = args.reward;
    r.title = args.title;
    r.body = args.body;
    r.callToAction = args.cta;
    r.currency = args.currency;
    // NaN compares false with both bounds, hence the separate isfinite test. The bound of 1e6
    // keeps the product at 1e9 or less, well inside what llround can return.
    if (!std::isfinite(args.durationSeconds) || args.durationSeconds < 0 || args.durationSeconds > 1e6)
        return cloud::MakeError("invalid-argument", "--duration takes seconds, at most 120");
    // 1.5 s becomes 1500 ms. Rounding, unlike a plain cast, does not lose a unit when the
    // floating-point product falls just short of a whole number.
    r.durationMs = std::llround(args.durationSeconds * 1000);
    if (!std::isfinite(args.value) || args.value < 0 || args.value > 1e6)
        return cloud::MakeError("invalid-argument", "--value takes what one impression is worth, 0 or more");
    // Millionths of the currency unit, so small amounts stay whole numbers: 0.0025 becomes 2500.
    r.valueMicros = std::llround(args.value * 1e6);
    for (const auto& file : args.images) {
        auto bytes = ReadPicture(file);
        if (!bytes)
            return bytes.Err();
        // Frames keep the order in which the --image files were given, which is the order of the
        // animation.
        ad.frames.push_back(std::move(bytes).Value());
    }
    if (!args.icon.empty()) {
        auto bytes = ReadPicture(args.icon);
        if (!bytes)
            return bytes.Err();
        ad.icon = std::move(bytes).Value();
    }
    // Has to come after the pictures and the icon are loaded, as it is given the complete ad.
    if (auto st = cloud::ValidateHouseAd(ad); !st)
        return st.Err();
    return ad;
}

// Builds one tab-separated line. The first five columns are the same for every ad; those after
// them may be left out, so each carries a word or quotes to tell it apart rather than relying on
// its position.
std::string HouseAdLine(const cloud::HouseAdRecord& a) {
    std::ostringstream line;
    line << a.id << '\t' << a.format << '\t' << a.unit << '\t' << (a.enabled ? "enabled" : "disabled") << '\t'
         << a.frameCount << (a.frameCount == 1 ? " picture" : " frames");
    // Extends the picture column instead of opening a new one: three frames at 100 ms read "3
    // frames every 100 ms".
    if (a.frameCount > 1)
        line << " every " << a.frameMs << " ms";
    if (a.durationMs > 0)
        line << "\tduration " << static_cast<double>(a.durationMs) / 1000.0 << " s";
    if (a.reward > 0)
        line << "\treward " << a.reward;
    // Back from millionths to currency units: 2500 prints as 0.0025.
    line << "\tvalue " << static_cast<double>(a.valueMicros) / 1e6 << ' ' << a.currency;
    if (!a.click.empty())
        line << "\tclick " << a.click;
    if (a.format == "native")
        line << "\t\"" << a.title << "\" / " << a.callToAction;
    return line.str();
}

// Parses the command line, then either serves until stopped or performs one command. The checks
// made here return 2 for bad input and 1 for a failure in the store or the server; errors found by
// the parser itself return CLI11's own codes.
int Run(int argc, char** argv) {
    SetUpLog();
    CLI::App app{"bingo-cloud: Bingo75's cloud (accounts, documents, files, config, events, push)"};
    cloud::ServerOptions options;
    // The loopback address by default: other machines cannot connect unless --listen names another
    // address.
    std::string listen = "127.0.0.1:" + std::to_string(cloud::kDefaultPort);
    std::string dataDir = DefaultDataDir();
    std::string configFile, tlsCert, tlsKey;
    // Starts from the default in ServerOptions, so the help text shows the value really used. The
    // number is converted back to a duration after parsing.
    int headerTimeoutMs = static_cast<int>(options.headerTimeout.count());
    app.add_option("--listen", listen, "address:port to serve on (port 0 picks a free one)")->capture_default_str();
    app.add_option("--db", options.db,
                   "storage: sqlite:PATH or postgresql://… (default sqlite:DATA-DIR/bingo-cloud.db)");
    app.add_option("--data-dir", dataDir, "folder for the SQLite file and the server key")->capture_default_str();
    app.add_option("--config", configFile, "JSON object of remote configuration keys applied at start");
    app.add_option("--web-root", options.webRoot, "folder of the browser game's site, served at /play/");
    app.add_option("--tls-cert", tlsCert, "PEM certificate chain: serve https:// and wss:// (with --tls-key)");
    app.add_option("--tls-key", tlsKey, "PEM private key of --tls-cert");
    app.add_option("--header-timeout-ms", headerTimeoutMs, "close connections whose request headers take longer")
        ->capture_default_str()
        ->check(CLI::Range(1, 3600 * 1000));
    app.add_option("--sign-in-rate", options.signInsPerMinute, "sign-ins per minute per client address (0: no limit)")
        ->capture_default_str()
        ->check(CLI::NonNegativeNumber);
    app.add_option("--sign-in-burst", options.signInBurst, "sign-ins one address may make at once")
        ->capture_default_str()
        ->check(CLI::PositiveNumber);
    app.add_option("--io-threads", options.ioThreads,
                   "threads serving connections (0: half the cores, rounded up, at most 8)")
        ->capture_default_str()
        ->check(CLI::Range(0, 64));
    app.add_option("--trusted-proxy", options.trustedProxy,
                   "address of the reverse proxy whose X-Forwarded-For names the client");
    int roomTtlMinutes =
        static_cast<int>(std::chrono::duration_cast<std::chrono::minutes>(options.roomStaleAfter).count());
    // The upper limit, 7 * 24 * 60 = 10080 minutes, is one week.
    app.add_option("--room-ttl-minutes", roomTtlMinutes,
                   "remove rooms not refreshed for this long, with their members (0: keep every room)")
        ->capture_default_str()
        ->check(CLI::Range(0, 7 * 24 * 60));

    // The subcommand pointers are kept because parsed() on them decides, further down, what is
    // run.
    auto* config = app.add_subcommand("config", "read or change the remote configuration");
    auto* configGet = config->add_subcommand("get", "print one key, or every key with the version");
    // Optional, unlike the keys of set and unset: left empty, it asks for the whole configuration.
    std::string getKey;
    configGet->add_option("KEY", getKey, "the key");
    auto* configSet = config->add_subcommand("set", "set KEY to VALUE");
    std::string setKey, setValue;
    configSet->add_option("KEY", setKey, "the key")->required();
    configSet->add_option("VALUE", setValue, "the value (text; numbers and JSON as their text)")->required();
    auto* configUnset = config->add_subcommand("unset", "remove KEY");
    std::string unsetKey;
    configUnset->add_option("KEY", unsetKey, "the key")->required();
    // Exactly one of get, set and unset must follow; a bare "config" is a parse error. The
    // branches below rely on this.
    config->require_subcommand(1);

    auto* events = app.add_subcommand("events", "list stored analytics and attribution events, one JSON a line");
    std::string eventName, since;
    std::int64_t eventLimit = 10000;
    events->add_option("--name", eventName, "only events of this name");
    events->add_option("--since", since, "only events at or after this time (Unix seconds or YYYY-MM-DD[THH:MM:SS])");
    events->add_option("--limit", eventLimit, "at most this many events")->capture_default_str();

    auto* push = app.add_subcommand("push", "send a push message to one installation");
    std::string pushToken, pushText;
    push->add_option("--token", pushToken, "the installation's registration token")->required();
    push->add_option("--text", pushText, "the message")->required();

    auto* ads = app.add_subcommand("ads", "manage the house ads this server serves");
    auto* adsAdd = ads->add_subcommand("add", "add a creative; prints its id");
    AdsAddArgs addArgs;
    adsAdd
        ->add_option("--format", addArgs.format,
                     "banner, interstitial, rewarded, rewarded_interstitial, app_open or native")
        ->required();
    adsAdd->add_option("--unit", addArgs.unit, "the ad unit id the game asks for")->required();
    adsAdd->add_option("--image", addArgs.images, "a PNG or JPEG picture; several make an animation")->required();
    adsAdd->add_option("--frame-ms", addArgs.frameMs, "how long each frame of an animation shows")
        ->capture_default_str();
    adsAdd->add_option("--click", addArgs.click, "click-through address (http:// or https://)");
    adsAdd->add_option("--duration", addArgs.durationSeconds, "seconds a full-screen ad runs");
    adsAdd->add_option("--reward", addArgs.reward, "the reward a rewarded ad names");
    adsAdd->add_option("--title", addArgs.title, "native: the title");
    adsAdd->add_option("--body", addArgs.body, "native: the text");
    adsAdd->add_option("--icon", addArgs.icon, "native: a PNG or JPEG icon");
    adsAdd->add_option("--cta", addArgs.cta, "native: the call to action");
    adsAdd->add_option("--value", addArgs.value, "what one impression is worth (revenue)")->capture_default_str();
    adsAdd->add_option("--currency", addArgs.currency, "the value's currency")->capture_default_str();
    auto* adsList = ads->add_subcommand("list", "list creatives, one a line");
    std::string listFormat, listUnit;
    adsList->add_option("--format", listFormat, "only this format");
    adsList->add_option("--unit", listUnit, "only this ad unit");
    // One variable serves remove, enable and disable, which is possible because a run accepts just
    // one of them.
    std::string adId;
    auto* adsRemove = ads->add_subcommand("remove", "remove a creative and its pictures");
    adsRemove->add_option("ID", adId, "the creative's id")->required();
    auto* adsEnable = ads->add_subcommand("enable", "serve a creative again");
    adsEnable->add_option("ID", adId, "the creative's id")->required();
    auto* adsDisable = ads->add_subcommand("disable", "stop serving a creative, keeping it");
    adsDisable->add_option("ID", adId, "the creative's id")->required();
    // With exactly one subcommand guaranteed, the code below can treat "neither add, list, remove
    // nor enable" as disable.
    ads->require_subcommand(1);

    // This macro returns from Run on --help and on a parse error, so the code after it can rely on
    // required options and ranges.
    CLI11_PARSE(app, argc, argv);

    // Fills in the address and port. It also runs for operator commands, where the default text
    // passes.
    if (!SplitListen(listen, options)) {
        std::cerr << "bingo-cloud: --listen must be ADDRESS:PORT\n";
        return 2;
    }
    options.dataDir = dataDir;
    options.configFile = configFile;
    options.tlsCertFile = tlsCert;
    options.tlsKeyFile = tlsKey;
    options.headerTimeout = std::chrono::milliseconds(headerTimeoutMs);
    options.roomStaleAfter = std::chrono::minutes(roomTtlMinutes);

    // Without a subcommand the program is the server, and the call returns when that has stopped.
    if (!config->parsed() && !events->parsed() && !push->parsed() && !ads->parsed())
        return RunServer(options);

    // An operator command reads the database a server made; it never makes an empty one.
    const std::string url = cloud::ResolveDbUrl(options);
    // Just an SQLite address names a local file to look for; a PostgreSQL one goes straight to the
    // store. Dropping the 7 characters of "sqlite:" turns "sqlite:/srv/a.db" into "/srv/a.db".
    // With the error code passed in, a path that cannot be examined counts as missing instead of
    // throwing.
    if (url.rfind("sqlite:", 0) == 0) {
        std::filesystem::path file = url.substr(7);
        std::error_code ec;
        if (!std::filesystem::is_regular_file(file, ec)) {
            std::cerr << "bingo-cloud: no database at " << file.string()
                      << " (start the server there first, or name it with --data-dir or --db)\n";
            return 1;
        }
    }
    if (ads->parsed()) {
        // Refuse a bad creative before touching the database.
        std::optional<cloud::NewHouseAd> newAd;
        if (adsAdd->parsed()) {
            auto made = MakeHouseAd(addArgs);
            if (!made) {
                std::cerr << "bingo-cloud: " << made.Err().message << "\n";
                return 2;
            }
            // From here a filled newAd is the sign that the command is "add".
            newAd = std::move(made).Value();
        }
        auto houseAds = cloud::OpenHouseAdStore(url);
        if (!houseAds) {
            std::cerr << "bingo-cloud: " << houseAds.Err().message << "\n";
            return 1;
        }
        auto& adStore = **houseAds;
        if (newAd) {
            auto id = adStore.Add(std::move(*newAd), NowMicros());
            if (!id) {
                std::cerr << "bingo-cloud: " << id.Err().message << "\n";
                return 1;
            }
            // The bare id, with no words around it, so that a script can capture it for a later
            // remove, enable or disable.
            std::cout << *id << "\n";
            return 0;
        }
        if (adsList->parsed()) {
            // A mistyped format is reported, where an empty list would look as if there were no
            // such ads.
            if (!listFormat.empty() && !cloud::IsHouseAdFormat(listFormat)) {
                std::cerr << "bingo-cloud: unknown format '" << listFormat << "'\n";
                return 2;
            }
            auto list = adStore.List(listFormat, listUnit, false);
            if (!list) {
                std::cerr << "bingo-cloud: " << list.Err().message << "\n";
                return 1;
            }
            for (const auto& a : *list)
                std::cout << HouseAdLine(a) << "\n";
            return 0;
        }
        // Remove, enable and disable are what is left. For the last two, whether "enable" was
        // parsed is itself the new state, so "disable" passes false.
        auto done = adsRemove->parsed() ? adStore.Remove(adId) : adStore.SetEnabled(adId, adsEnable->parsed());
        if (!done) {
            std::cerr << "bingo-cloud: " << done.Err().message << "\n";
            return 1;
        }
        // Two levels of result: an error above means the store failed, while a false value here
        // means it worked but has no ad with this id.
        if (!*done) {
            std::cerr << "bingo-cloud: no ad '" << adId << "'\n";
            return 1;
        }
        std::cout << (adsRemove->parsed()   ? "removed "
                      : adsEnable->parsed() ? "enabled "
                                            : "disabled ")
                  << adId << "\n";
        return 0;
    }
    auto store = cloud::OpenStore(url);
    if (!store) {
        std::cerr << "bingo-cloud: " << store.Err().message << "\n";
        return 1;
    }
    auto& db = **store;
    // Set and unset share one path: a key paired with a value is set, and a key paired with an
    // empty optional is removed. Setting an empty text is therefore not the same as unsetting.
    if (configSet->parsed() || configUnset->parsed()) {
        std::optional<std::string> value;
        if (configSet->parsed())
            value = setValue;
        // The game reads these as one JSON object each; anything else would silently be ignored.
        if (configSet->parsed() && (setKey == "AdSettings" || setKey == "CollapsibleSettings") &&
            !nlohmann::json::parse(setValue, nullptr, false).is_object()) {
            // The parse above runs with exceptions off, so broken JSON gives a discarded value.
            // That is not an object either and ends up here along with arrays, numbers and plain
            // text.
            std::cerr << "bingo-cloud: " << setKey << " must be a JSON object, like '{\"TimeNoAds\":100}'\n";
            return 2;
        }
        auto version = db.SetConfig({{configSet->parsed() ? setKey : unsetKey, value}});
        if (!version) {
            std::cerr << "bingo-cloud: " << version.Err().message << "\n";
            return 1;
        }
        std::cout << "config version " << *version << "\n";
        return 0;
    }
    if (configGet->parsed()) {
        auto snapshot = db.GetConfig();
        if (!snapshot) {
            std::cerr << "bingo-cloud: " << snapshot.Err().message << "\n";
            return 1;
        }
        if (getKey.empty()) {
            std::cout << cloud::ConfigSnapshotToJson(*snapshot).dump(2) << "\n";
            return 0;
        }
        // A missing key is an error with code 1 and nothing on stdout, which sets it apart from a
        // key whose value is empty.
        auto it = snapshot->values.find(getKey);
        if (it == snapshot->values.end()) {
            std::cerr << "bingo-cloud: no key '" << getKey << "'\n";
            return 1;
        }
        std::cout << it->second << "\n";
        return 0;
    }
    if (events->parsed()) {
        // Left empty, it means no lower bound, which is kept distinct from a bound of 0.
        std::optional<std::int64_t> sinceMicros;
        if (!since.empty()) {
            std::int64_t m = 0;
            if (!ParseSince(since, m)) {
                std::cerr << "bingo-cloud: --since takes Unix seconds or YYYY-MM-DD[THH:MM:SS]\n";
                return 2;
            }
            sinceMicros = m;
        }
        // An empty name likewise becomes nullopt, so the store is asked for events of any name and
        // not for those with an empty one.
        auto list = db.ListEvents(eventName.empty() ? std::nullopt : std::optional<std::string>(eventName), sinceMicros,
                                  eventLimit);
        if (!list) {
            std::cerr << "bingo-cloud: " << list.Err().message << "\n";
            return 1;
        }
        for (const auto& e : *list) {
            // Parsed again so that the parameters appear in the output as nested JSON rather than
            // as a quoted string full of escapes.
            auto params = nlohmann::json::parse(e.paramsJson, nullptr, false);
            // dump() without an indent writes no line breaks and escapes those inside texts, which
            // keeps one event on one line.
            std::cout << nlohmann::json{{"time", IsoTime(e.timeMicros)},
                                        {"kind", e.kind},
                                        {"name", e.name},
                                        {"uid", e.uid},
                                        {"params", params}}
                             .dump()
                      << "\n";
        }
        return 0;
    }
    if (push->parsed()) {
        // The command ends once the message is in the store's queue; the id it prints confirms the
        // queueing, not the delivery.
        auto id = db.EnqueuePush(pushToken, pushText, NowMicros());
        if (!id) {
            std::cerr << "bingo-cloud: " << id.Err().message << "\n";
            return 1;
        }
        std::cout << "queued message " << *id << "\n";
        return 0;
    }
    return 0;
}

} // namespace

// A successful return of Run passes its code through; both handlers fall through to the final
// return of 1.
int main(int argc, char** argv) {
    // Nothing may escape main: an unexpected failure is reported and the program exits 1.
    try {
        return Run(argc, argv);
    } catch (const std::exception& e) {
        spdlog::critical("bingo-cloud: {}", e.what());
    } catch (...) {
        // The thrown object has no known type and so no message to log; plain stdio is enough for
        // a fixed text.
        std::fputs("unexpected failure\n", stderr);
    }
    return 1;
}
