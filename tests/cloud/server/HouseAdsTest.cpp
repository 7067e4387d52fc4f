// House ads on a live server: the operator's `ads` commands, serving by unit and format with
// rotation, the pictures, and impressions, clicks and rewards recorded as events.

#include "ServerFixture.h"

#include "cloud/server/HouseAdStore.h"
#include "cloud/server/Store.h"

#include <cstdio>
#include <fstream>
#include <set>
#include <sys/wait.h>

using namespace cloudtest;
using boost::beast::http::verb;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Enough of a PNG or JPEG for the server, which types pictures by their first bytes.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "frame";
// Neither constant decodes as an image: a real signature is followed by plain text. The two differ
// in content, so a test can tell by the bytes alone which frame it got back.
const std::string kJpeg = std::string("\xff\xd8\xff\xe0", 4) + "jpeg";

// exitCode starts at -1, so a command that never started cannot pass for one that ended with 0.
struct CommandOutcome {
    int exitCode = -1;
    std::string output; // stdout and stderr together
};

// Quotes one argument for the shell.
std::string Quoted(const std::string& arg) {
    std::string out = "'";
    // Inside single quotes the shell takes each character literally except the quote itself. That
    // one closes the string, adds an escaped quote and opens it again: a'b becomes 'a'\''b'. An
    // empty argument becomes '' and so still counts as an argument.
    for (char c : arg)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Runs a shell command line; its exit code and what it printed.
CommandOutcome RunShell(const std::string& command) {
    CommandOutcome outcome;
    // popen hands over only stdout, so stderr is folded into it and a test can look for a message
    // without knowing which stream carried it.
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return outcome;
    char buffer[4096];
    // The loop drains the pipe until fread returns 0, before pclose, so a command with long output
    // cannot block on a full pipe. Appending by count keeps zero bytes.
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        outcome.output.append(buffer, n);
    int status = pclose(pipe);
    // pclose returns a wait status, not the exit code itself. A command ended by a signal has no
    // exit code and is reported as -1.
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

} // namespace

// Fixture that reaches one database by three ways: the `bingo-cloud` program through Cloud, the
// store itself through `ads`, and the running server through Http. A test usually writes by one
// way and checks by another. Each test has a unit id of its own, because the tests on PostgreSQL
// share one database and would otherwise count each other's ads and events.
class HouseAdsTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        // A skip in the base SetUp only returns from that function. Without this check the code
        // below would go on to open a database for a test that is not going to run.
        if (IsSkipped())
            return;
        // The hyphen matters: BadQueriesAreRefused looks for one in the unit id to write it as an
        // escape.
        unit = "test-" + NewCode();
        // Opened from the same options as the server, so what a test adds or disables here is what
        // the server finds when it serves.
        auto opened = cloud::OpenHouseAdStore(cloud::ResolveDbUrl(options));
        ASSERT_TRUE(opened.Ok()) << opened.Err().message;
        ads = std::move(opened).Value();
        WriteFile("frame.png", kPng);
        WriteFile("frame.jpg", kJpeg);
        // A file that exists and can be read but is no picture, so that refusal for its contents
        // is tested apart from refusal for a missing file.
        WriteFile("notes.txt", "not a picture");
    }

    void WriteFile(const std::string& name, const std::string& bytes) {
        // Binary mode keeps the line-ending bytes of the PNG signature as they are. The temporary
        // stream closes at the end of the statement, so the file is complete before a command
        // reads it.
        std::ofstream(dir / name, std::ios::binary) << bytes;
    }

    // Runs `bingo-cloud` against this server's database.
    CommandOutcome Cloud(const std::vector<std::string>& args) {
        std::string command = Quoted(BINGO_CLOUD_EXE);
        // The program must be pointed at the server's own database: by URL for PostgreSQL, by data
        // directory otherwise.
        if (GetParam() == "postgresql")
            command += " --db " + Quoted(PgUrl());
        else
            command += " --data-dir " + Quoted(dir.string());
        for (const auto& a : args)
            command += " " + Quoted(a);
        // Running inside the test's directory lets the tests pass bare names such as frame.png,
        // and lets them expect the same bare names in messages.
        return RunShell("cd " + Quoted(dir.string()) + " && " + command);
    }

    // Adds a creative straight through the store and fills in what its format calls for, so a test
    // names only what it cares about. On failure it records a non-fatal failure and returns an
    // empty id, since a function that returns a value cannot use ASSERT. Tests rely on the fixed
    // values below, such as the reward of 3 and the native texts.
    std::string AddAd(const std::string& format, const std::string& adUnit, std::int64_t valueMicros = 0,
                      std::vector<std::string> frames = {kPng}) {
        cloud::NewHouseAd ad;
        ad.record.format = format;
        ad.record.unit = adUnit;
        ad.record.valueMicros = valueMicros;
        // Duration goes by format because it is required for full-screen ads and refused for a
        // banner, as the command-line cases show. A rewarded ad passes both this check and the
        // next one, getting a duration and a reward.
        if (cloud::IsFullScreenFormat(format))
            ad.record.durationMs = 5000;
        if (cloud::IsRewardedFormat(format))
            ad.record.reward = 3;
        if (format == "native") {
            ad.record.title = "Daily bingo";
            ad.record.body = "Four cards free";
            ad.record.callToAction = "Play";
            ad.icon = kJpeg;
        }
        ad.frames = std::move(frames);
        auto id = ads->Add(std::move(ad), 1);
        EXPECT_TRUE(id.Ok()) << id.Err().message;
        return id.Ok() ? *id : std::string();
    }

    // The unit and format go into the query as they are, so this suits only values that need no
    // escaping.
    HttpResult Serve(const std::string& adUnit, const std::string& format) {
        return Http(port, verb::get, "/ads/v1/serve?unit=" + adUnit + "&format=" + format);
    }

    HttpResult PostEvent(const json& body) { return Http(port, verb::post, "/ads/v1/event", body.dump()); }

    // The events of `name` about this test's unit.
    std::vector<json> EventsOf(const std::string& name) {
        // Reads the events back from the database through a store opened for this call, so a test
        // sees what was really recorded and not just what the server replied.
        auto store = cloud::OpenStore(cloud::ResolveDbUrl(options));
        EXPECT_TRUE(store.Ok());
        std::vector<json> out;
        if (!store.Ok())
            return out;
        auto list = (*store)->ListEvents(name, std::nullopt, 100000);
        EXPECT_TRUE(list.Ok());
        // The conditional makes a copy that lives as long as the loop. If the list could not be
        // read, the loop runs over an empty vector after the failure is recorded.
        for (const auto& e : list.Ok() ? *list : std::vector<cloud::EventRecord>{}) {
            auto params = json::parse(e.paramsJson);
            // Each parameter is wrapped in an object keyed by its type, as in
            // {"unit":{"string":"..."}}. For an event without a unit the lookup gives null, which
            // does not equal the unit, so the event is passed over.
            if (params["unit"]["string"] == unit) {
                EXPECT_EQ(e.kind, "ads");
                out.push_back(params);
            }
        }
        return out;
    }

    std::string unit;
    std::unique_ptr<cloud::HouseAdStore> ads;
};

TEST_P(HouseAdsTest, AddListRemoveRoundTripThroughTheCommandLine) {
    // Covers a creative's whole life through the program, with the store used between commands to
    // check what the text output cannot show.
    auto added = Cloud({"ads",        "add",       "--format",   "interstitial",
                        "--unit",     unit,        "--image",    "frame.png",
                        "--image",    "frame.jpg", "--frame-ms", "80",
                        "--duration", "7.5",       "--click",    "https://example.invalid/a?b=1",
                        "--value",    "0.0025",    "--currency", "EUR"});
    ASSERT_EQ(added.exitCode, 0) << added.output;
    // The id is the first line of the output. The size check that follows stops the test if that
    // line is something else, before it is used in later commands.
    const std::string id = added.output.substr(0, added.output.find('\n'));
    ASSERT_EQ(id.size(), 16u) << added.output;

    auto listed = Cloud({"ads", "list", "--unit", unit});
    ASSERT_EQ(listed.exitCode, 0) << listed.output;
    // rfind with position 0 can match only at the very start, so this asserts that the line begins
    // with the given text.
    EXPECT_EQ(listed.output.rfind(id + "\tinterstitial\t" + unit + "\tenabled\t2 frames every 80 ms", 0), 0u)
        << listed.output;
    EXPECT_NE(listed.output.find("duration 7.5 s"), std::string::npos);
    EXPECT_NE(listed.output.find("value 0.0025 EUR"), std::string::npos);
    // One newline means one ad listed: two --image options made a single creative with two frames.
    EXPECT_EQ(std::count(listed.output.begin(), listed.output.end(), '\n'), 1);
    EXPECT_EQ(Cloud({"ads", "list", "--unit", unit, "--format", "banner"}).output, "");

    auto record = ads->Find(id);
    ASSERT_TRUE(record.Ok() && *record);
    // 7.5 seconds on the command line are stored as 7500 milliseconds, and a value of 0.0025 as
    // 2500 millionths.
    EXPECT_EQ((*record)->durationMs, 7500);
    EXPECT_EQ((*record)->valueMicros, 2500);
    // Frames are named by position from 0, so "1" is the second --image option. Finding the JPEG
    // there shows that the order of the options is kept.
    auto second = ads->Media(id, "1");
    ASSERT_TRUE(second.Ok() && *second);
    EXPECT_EQ((*second)->data, kJpeg);

    EXPECT_EQ(Cloud({"ads", "disable", id}).exitCode, 0);
    // A disabled ad stays in the list. The tabs make the match cover a whole column.
    EXPECT_NE(Cloud({"ads", "list", "--unit", unit}).output.find("\tdisabled\t"), std::string::npos);
    auto removed = Cloud({"ads", "remove", id});
    EXPECT_EQ(removed.exitCode, 0) << removed.output;
    EXPECT_EQ(Cloud({"ads", "list", "--unit", unit}).output, "");
    // Asking for a picture that is gone succeeds with an empty result. Absence is not an error in
    // the store, hence the separate checks of Ok and of the value.
    auto gone = ads->Media(id, "0");
    ASSERT_TRUE(gone.Ok());
    EXPECT_FALSE(*gone) << "the pictures go with the creative";
    auto again = Cloud({"ads", "remove", id});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_NE(again.output.find("no ad '" + id + "'"), std::string::npos) << again.output;
}

TEST_P(HouseAdsTest, TheCommandLineRefusesEveryBadCreativeAndStoresNothing) {
    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    const std::string u = unit;
    const std::vector<Case> cases = {
        {{"--format", "banner", "--unit", u, "--image", "missing.png"}, "cannot read missing.png"},
        {{"--format", "banner", "--unit", u, "--image", "notes.txt"}, "notes.txt is not a PNG or JPEG image"},
        {{"--format", "poster", "--unit", u, "--image", "frame.png"}, "unknown format 'poster'"},
        {{"--format", "banner", "--unit", "bad unit", "--image", "frame.png"}, "ad unit id"},
        {{"--format", "interstitial", "--unit", u, "--image", "frame.png"}, "needs a duration"},
        {{"--format", "app_open", "--unit", u, "--image", "frame.png", "--duration", "500"}, "at most 120 s"},
        {{"--format", "rewarded", "--unit", u, "--image", "frame.png", "--duration", "5"}, "needs a reward"},
        {{"--format", "rewarded_interstitial", "--unit", u, "--image", "frame.png", "--duration", "5", "--reward", "0"},
         "needs a reward"},
        {{"--format", "banner", "--unit", u, "--image", "frame.png", "--duration", "5"}, "only full-screen"},
        {{"--format", "native", "--unit", u, "--image", "frame.png", "--body", "b", "--cta", "c", "--icon",
          "frame.png"},
         "needs a title"},
        {{"--format", "native", "--unit", u, "--image", "frame.png", "--title", "t", "--cta", "c", "--icon",
          "frame.png"},
         "needs a title"},
        {{"--format", "native", "--unit", u, "--image", "frame.png", "--title", "t", "--body", "b", "--icon",
          "frame.png"},
         "needs a title"},
        {{"--format", "native", "--unit", u, "--image", "frame.png", "--title", "t", "--body", "b", "--cta", "c"},
         "needs a title"},
        {{"--format", "native", "--unit", u, "--image", "frame.png", "--title", "t", "--body", "b", "--cta", "c",
          "--icon", "notes.txt"},
         "notes.txt is not a PNG or JPEG image"},
        {{"--format", "banner", "--unit", u, "--image", "frame.png", "--click", "javascript:alert(1)"},
         "http:// or https://"},
        {{"--format", "banner", "--unit", u, "--image", "frame.png", "--click", "ftp://example.invalid/"},
         "http:// or https://"},
        {{"--format", "banner", "--unit", u, "--image", "frame.png", "--click", "https://"}, "http:// or https://"},
        {{"--format", "banner", "--unit", u, "--image", "frame.png", "--click", "https://a.invalid/x y"},
         "http:// or https://"},
        {{"--format", "banner", "--unit", u, "--image", "frame.png", "--frame-ms", "0"}, "frame time"},
        {{"--format", "banner", "--unit", u, "--image", "frame.png", "--value", "-1"}, "0 or more"},
        {{"--format", "banner", "--unit", u, "--image", "frame.png", "--currency", "usd"}, "three capital letters"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"ads", "add"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto outcome = Cloud(args);
        std::string shown;
        for (const auto& a : c.args)
            shown += a + " ";
        // The text, checked next, is what ties a failure to its cause; any nonzero exit code will
        // do here.
        EXPECT_NE(outcome.exitCode, 0) << shown;
        EXPECT_NE(outcome.output.find(c.says), std::string::npos) << shown << "\n" << outcome.output;
    }
    // Read through the store and not the program, so the check does not depend on the command line
    // code under test.
    auto list = ads->List("", unit, false);
    ASSERT_TRUE(list.Ok());
    EXPECT_TRUE(list->empty());
}

TEST_P(HouseAdsTest, ServeRotatesAmongTheEnabledCreativesOfTheUnitAndFormat) {
    // A braced list is evaluated left to right, so ids[0] is the first banner added.
    std::vector<std::string> ids{AddAd("banner", unit), AddAd("banner", unit), AddAd("banner", unit)};
    // Two decoys, one that differs only in format and one only in unit. Neither may turn up among
    // the served ads.
    const std::string otherFormat = AddAd("interstitial", unit);
    const std::string otherUnit = AddAd("banner", unit + "-other");

    std::vector<std::string> served;
    // Six requests over three creatives make two full rounds.
    for (int i = 0; i < 6; ++i) {
        auto r = Serve(unit, "banner");
        ASSERT_EQ(r.status, 200) << r.body;
        EXPECT_EQ(r.headers["Content-Type"], "application/json");
        auto ad = r.Json();
        EXPECT_EQ(ad["unit"], unit);
        EXPECT_EQ(ad["format"], "banner");
        served.push_back(ad["id"]);
    }
    // Each in turn, the one that waited longest first: the same order twice.
    EXPECT_EQ(std::set<std::string>(served.begin(), served.begin() + 3), std::set<std::string>(ids.begin(), ids.end()));
    // The first round may come in any order, but the second must repeat it: b a c b a c passes,
    // while b a c a b c fails.
    EXPECT_EQ(std::vector<std::string>(served.begin(), served.begin() + 3),
              std::vector<std::string>(served.begin() + 3, served.end()));
    EXPECT_EQ(std::count(served.begin(), served.end(), otherFormat), 0);
    EXPECT_EQ(std::count(served.begin(), served.end(), otherUnit), 0);

    // A disabled creative and a removed one are never served again.
    ASSERT_TRUE(ads->SetEnabled(ids[0], false).Ok());
    ASSERT_TRUE(ads->Remove(ids[1]).Ok());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Serve(unit, "banner").Json()["id"], ids[2]);
    ASSERT_TRUE(ads->SetEnabled(ids[2], false).Ok());
    // Now ids[0] and ids[2] are disabled and ids[1] is removed, so nothing is left to serve. That
    // gives 404, not an empty success.
    auto none = Serve(unit, "banner");
    EXPECT_EQ(none.status, 404);
    EXPECT_EQ(none.Json()["error"]["code"], "not-found");
    // Disabling is reversible: the same creative returns under the same id.
    ASSERT_TRUE(ads->SetEnabled(ids[0], true).Ok());
    EXPECT_EQ(Serve(unit, "banner").Json()["id"], ids[0]);
}

TEST_P(HouseAdsTest, ServedAdCarriesItsFieldsAndPictureAddresses) {
    // Built by hand because AddAd has no way to set the frame time and the click address.
    cloud::NewHouseAd ad;
    ad.record.format = "rewarded";
    ad.record.unit = unit;
    ad.record.durationMs = 15000;
    ad.record.reward = 4;
    ad.record.frameMs = 120;
    ad.record.click = "https://example.invalid/more";
    ad.record.valueMicros = 1500;
    // The third frame repeats the first. Addresses go by position, so equal pictures still get
    // three separate addresses.
    ad.frames = {kPng, kJpeg, kPng};
    auto id = ads->Add(ad, 1);
    ASSERT_TRUE(id.Ok());
    const std::string nativeId = AddAd("native", unit);

    auto served = Serve(unit, "rewarded").Json();
    EXPECT_EQ(served["id"], *id);
    EXPECT_EQ(served["frames"], json::array({"/ads/v1/media/" + *id + "/0", "/ads/v1/media/" + *id + "/1",
                                             "/ads/v1/media/" + *id + "/2"}));
    EXPECT_EQ(served["frameMs"], 120);
    // Durations are stored in milliseconds and served in seconds: 15000 becomes 15.0. The value
    // goes from millionths to whole units in the same way, 1500 becoming 0.0015.
    EXPECT_EQ(served["durationSeconds"], 15.0);
    EXPECT_EQ(served["reward"], 4);
    EXPECT_EQ(served["click"], "https://example.invalid/more");
    EXPECT_DOUBLE_EQ(served["value"].get<double>(), 0.0015);
    // No currency was set above, so this is the default.
    EXPECT_EQ(served["currency"], "USD");
    // The field must be missing altogether for an ad without an icon; a null would fail here.
    EXPECT_FALSE(served.contains("icon"));

    auto native = Serve(unit, "native").Json();
    EXPECT_EQ(native["title"], "Daily bingo");
    EXPECT_EQ(native["body"], "Four cards free");
    EXPECT_EQ(native["callToAction"], "Play");
    EXPECT_EQ(native["icon"], "/ads/v1/media/" + nativeId + "/icon");
}

TEST_P(HouseAdsTest, PicturesComeWithTheirTypeAndCanBeCachedForever) {
    const std::string id = AddAd("banner", unit, 0, {kPng, kJpeg});
    auto png = Http(port, verb::get, "/ads/v1/media/" + id + "/0");
    ASSERT_EQ(png.status, 200);
    EXPECT_EQ(png.body, kPng);
    EXPECT_EQ(png.headers["Content-Type"], "image/png");
    // Clients may keep the picture for a year without asking again, which is right only while an
    // address never comes to stand for different bytes.
    EXPECT_EQ(png.headers["Cache-Control"], "public, max-age=31536000, immutable");
    auto jpeg = Http(port, verb::get, "/ads/v1/media/" + id + "/1");
    ASSERT_EQ(jpeg.status, 200);
    EXPECT_EQ(jpeg.body, kJpeg);
    EXPECT_EQ(jpeg.headers["Content-Type"], "image/jpeg");
    const std::string etag = jpeg.headers["ETag"];
    // 32 characters and the two quotes around them. The quotes are part of the tag, so the header
    // is sent back below exactly as it came.
    ASSERT_EQ(etag.size(), 34u);
    // The tag belongs to the picture and not to the ad, since both pictures here are of one ad.
    EXPECT_NE(etag, png.headers["ETag"]);

    auto same = Http(port, verb::get, "/ads/v1/media/" + id + "/1", "", {{"If-None-Match", etag}});
    EXPECT_EQ(same.status, 304);
    EXPECT_TRUE(same.body.empty());

    // Well-formed addresses that name nothing: position 2 where the frames are 0 and 1, the icon
    // of a banner, and an unknown ad.
    for (const std::string& target :
         {"/ads/v1/media/" + id + "/2", "/ads/v1/media/" + id + "/icon", std::string("/ads/v1/media/nosuchad/0")})
        EXPECT_EQ(Http(port, verb::get, target).status, 404) << target;
    // Malformed addresses get 400 instead: no picture part, an empty one, and an ad id with an
    // escaped slash in it.
    for (const std::string& target :
         {"/ads/v1/media/" + id, "/ads/v1/media/" + id + "/", std::string("/ads/v1/media/x%2Fy/0")})
        EXPECT_EQ(Http(port, verb::get, target).status, 400) << target;
}

TEST_P(HouseAdsTest, EventsAreRecordedWithTheUnitsValue) {
    const std::string banner = AddAd("banner", unit, 2500);
    const std::string rewarded = AddAd("rewarded", unit, 40000);
    // Uses EXPECT, so one refused event does not keep the later ones from being sent.
    auto ok = [&](const std::string& ad, const std::string& format, const std::string& event) {
        auto r = PostEvent(json{{"ad", ad}, {"unit", unit}, {"format", format}, {"event", event}});
        EXPECT_EQ(r.status, 200) << ad << " " << event << ": " << r.body;
    };
    ok(banner, "banner", "impression");
    ok(banner, "banner", "click");
    ok(rewarded, "rewarded", "impression");
    ok(rewarded, "rewarded", "reward");

    // The checks by index rely on the events coming back in the order they were sent: the banner's
    // impression, then the rewarded ad's.
    auto impressions = EventsOf("ad_impression");
    ASSERT_EQ(impressions.size(), 2u);
    EXPECT_EQ(impressions[0]["ad"]["string"], banner);
    EXPECT_EQ(impressions[0]["format"]["string"], "banner");
    // The client sends no value. It comes from the stored creative, 2500 millionths being 0.0025
    // and 40000 being 0.04.
    EXPECT_DOUBLE_EQ(impressions[0]["value"]["double"].get<double>(), 0.0025);
    EXPECT_EQ(impressions[0]["currency"]["string"], "USD");
    EXPECT_DOUBLE_EQ(impressions[1]["value"]["double"].get<double>(), 0.04);
    auto clicks = EventsOf("ad_click");
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0]["ad"]["string"], banner);
    EXPECT_FALSE(clicks[0].contains("value")) << "only an impression earns";
    auto rewards = EventsOf("ad_reward");
    ASSERT_EQ(rewards.size(), 1u);
    // The 3 is the reward AddAd gives. Integers are kept as text inside their "int" wrapper, hence
    // the string.
    EXPECT_EQ(rewards[0]["reward"]["int"], "3");
}

TEST_P(HouseAdsTest, BadEventsAreRefusedAndRecordNothing) {
    const std::string banner = AddAd("banner", unit);
    struct Case {
        std::string body;
        int status;
    };
    auto body = [&](const std::string& ad, const std::string& u, const std::string& format, const std::string& event) {
        return json{{"ad", ad}, {"unit", u}, {"format", format}, {"event", event}}.dump();
    };
    // An unknown ad is 404, while a known ad with a unit or format that is not its own is 400. So
    // are a reward on a banner, an unknown event, text that is not a JSON object, and an event of
    // the wrong type or missing. The last case inserts a long member just after the opening brace,
    // so the body stays valid JSON and only its size can be the reason for 413.
    const std::vector<Case> cases = {
        {body("nosuchad", unit, "banner", "impression"), 404},
        {body(banner, unit + "x", "banner", "impression"), 400},
        {body(banner, unit, "native", "impression"), 400},
        {body(banner, unit, "banner", "reward"), 400},
        {body(banner, unit, "banner", "install"), 400},
        {"{not json", 400},
        {"[]", 400},
        {json{{"ad", banner}, {"unit", unit}, {"format", "banner"}, {"event", 1}}.dump(), 400},
        {json{{"ad", banner}, {"unit", unit}, {"format", "banner"}}.dump(), 400},
        {body(banner, unit, "banner", "impression").insert(1, "\"pad\":\"" + std::string(5000, 'x') + "\","), 413},
    };
    for (const auto& c : cases) {
        auto r = Http(port, verb::post, "/ads/v1/event", c.body);
        EXPECT_EQ(r.status, c.status) << c.body.substr(0, 120) << ": " << r.body;
        EXPECT_TRUE(r.Json().contains("error")) << r.body;
    }
    EXPECT_EQ(Http(port, verb::get, "/ads/v1/event").status, 400);
    // ad_install is looked up as well, in case the unknown event "install" was stored under a name
    // built from it.
    for (const char* name : {"ad_impression", "ad_click", "ad_reward", "ad_install"})
        EXPECT_TRUE(EventsOf(name).empty()) << name;
}

TEST_P(HouseAdsTest, BadQueriesAreRefused) {
    // With a banner ready to serve, a 400 below can come only from the query and not from there
    // being no ad.
    AddAd("banner", unit);
    // Besides missing and empty parameters: a format in the wrong case, an escape cut short, an
    // escape that is not hexadecimal, one that decodes to a space, an id of 129 characters, and a
    // unit given twice.
    const std::vector<std::string> queries = {
        "",
        "?unit=" + unit,
        "?format=banner",
        "?unit=" + unit + "&format=poster",
        "?unit=" + unit + "&format=Banner",
        "?unit=a%2&format=banner",
        "?unit=a%zz&format=banner",
        "?unit=a%20b&format=banner",
        "?unit=" + std::string(129, 'u') + "&format=banner",
        "?unit=" + unit + "&unit=" + unit + "&format=banner",
        "?unit=&format=banner",
    };
    for (const auto& q : queries) {
        auto r = Http(port, verb::get, "/ads/v1/serve" + q);
        EXPECT_EQ(r.status, 400) << q << ": " << r.body;
        EXPECT_EQ(r.Json()["error"]["code"], "invalid-argument") << q;
    }
    EXPECT_EQ(Http(port, verb::post, "/ads/v1/serve?unit=" + unit + "&format=banner").status, 400);
    EXPECT_EQ(Http(port, verb::get, "/ads/v1/nothing").status, 404);
    // An escaped unit id and other parameters (a cache-buster) are fine.
    std::string escaped = unit;
    // %2D is the hyphen, so after decoding this is the same unit. The "test-" prefix guarantees
    // that there is a hyphen to replace.
    escaped.replace(escaped.find('-'), 1, "%2D");
    EXPECT_EQ(Http(port, verb::get, "/ads/v1/serve?t=1&unit=" + escaped + "&format=banner").status, 200);
}

TEST_P(HouseAdsTest, TheSeedingScriptServesEveryDefaultUnitOnce) {
    if (GetParam() == "postgresql")
        GTEST_SKIP() << "the default units are shared by every test on one PostgreSQL database";
    // The script command is left unquoted, so the shell splits it at spaces; the paths after it
    // are quoted and stay whole.
    const std::string seed = std::string(BINGO_SEED_HOUSE_ADS) + " --bin " + Quoted(BINGO_CLOUD_EXE) + " --pictures " +
                             Quoted(BINGO_HOUSE_AD_PICTURES) + " --data-dir " + Quoted(dir.string());
    auto run = [&] {
        auto outcome = RunShell(seed);
        EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
        return outcome.output;
    };
    EXPECT_NE(run().find("11 creatives added"), std::string::npos);
    EXPECT_NE(run().find("0 creatives added"), std::string::npos) << "a second run adds nothing";

    const std::vector<std::pair<std::string, std::string>> units = {
        {"house-banner-high", "banner"},
        {"house-banner-medium", "banner"},
        {"house-banner-normal", "banner"},
        {"house-interstitial-high", "interstitial"},
        {"house-interstitial-medium", "interstitial"},
        {"house-interstitial-normal", "interstitial"},
        {"house-rewarded", "rewarded"},
        {"house-rewarded-interstitial", "rewarded_interstitial"},
        {"house-app-open", "app_open"},
        {"house-native", "native"},
    };
    for (const auto& [adUnit, format] : units) {
        auto served = Serve(adUnit, format);
        ASSERT_EQ(served.status, 200) << adUnit << ": " << served.body;
        auto ad = served.Json();
        // A copy of the array, so the icon can be added and checked in the same loop as the
        // frames.
        auto pictures = ad["frames"];
        if (ad.contains("icon"))
            pictures.push_back(ad["icon"]);
        for (const auto& picture : pictures) {
            // Follows the addresses exactly as the server gave them, so a creative whose picture
            // cannot be fetched fails here.
            auto media = Http(port, verb::get, picture.get<std::string>());
            EXPECT_EQ(media.status, 200) << picture;
            EXPECT_EQ(media.headers["Content-Type"], "image/png") << picture;
        }
    }
}

TEST_P(HouseAdsTest, OneAddressAskingWithoutPauseIsHeldBack) {
    AddAd("banner", unit);
    int served = 0, held = 0;
    // The burst is 120: a bounded run of 200 must meet the limit, whatever the header claims.
    for (int i = 0; i < 200; ++i) {
        // 200 requests carry 200 different forwarded addresses. If the server went by the header,
        // each would look like a new client, none would be held back, and the check that fewer
        // than 200 were served would fail.
        auto r = Http(port, verb::get, "/ads/v1/serve?unit=" + unit + "&format=banner", "",
                      {{"X-Forwarded-For", "10.0.0." + std::to_string(i % 250)}});
        if (r.status == 200)
            ++served;
        else if (r.status == 429)
            ++held;
        else
            ADD_FAILURE() << r.status << " " << r.body;
    }
    // Bounds and not an exact count, because the allowance may refill while the loop runs.
    EXPECT_GE(served, 120);
    EXPECT_LT(served, 200);
    EXPECT_EQ(served + held, 200);
}

TEST_P(HouseAdsTest, RemoteAdSettingsAreSetAsJsonObjects) {
    if (GetParam() == "postgresql")
        GTEST_SKIP() << "the configuration is shared by every test on one PostgreSQL database";
    const std::string settings = R"({"TimeNoAds":0,"TimeBetweenFullScreenAds":12.5})";
    auto set = Cloud({"config", "set", "AdSettings", settings});
    ASSERT_EQ(set.exitCode, 0) << set.output;
    ASSERT_EQ(Cloud({"config", "set", "CollapsibleSettings", R"({"StartingGame":1})"}).exitCode, 0);
    // A number, an array, an object cut short and a string: three are valid JSON but not objects.
    // The key already holds a good value, so one wrongly accepted would show in the last check.
    for (const char* bad : {"100", "[1,2]", "{\"TimeNoAds\":", "\"text\""}) {
        auto refused = Cloud({"config", "set", "CollapsibleSettings", bad});
        EXPECT_EQ(refused.exitCode, 2) << bad;
        EXPECT_NE(refused.output.find("must be a JSON object"), std::string::npos) << refused.output;
    }
    // The game gets the object's text, the refused values never replaced it.
    auto config = Http(port, verb::get, "/v0/config").Json();
    // Compared as parsed JSON, so spacing and key order do not matter here. The next line compares
    // the exact text.
    EXPECT_EQ(json::parse(config["values"]["AdSettings"].get<std::string>()), json::parse(settings));
    EXPECT_EQ(config["values"]["CollapsibleSettings"], R"({"StartingGame":1})");
}

// Runs each test above once per back end. Cloud and the skips compare against these strings, so a
// changed spelling must be changed there too.
INSTANTIATE_TEST_SUITE_P(Stores, HouseAdsTest, ::testing::Values("sqlite", "postgresql"), BackendName);
