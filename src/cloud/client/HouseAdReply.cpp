/*
 * Builds the serve request and turns the ad server's answer into a checked ad. ReadServeAnswer
 * sorts out the HTTP status and hands a 200 body to ParseServedAd, which reads the fields, then
 * tests them in turn and stops at the first failure. The result holds picture paths only: the
 * house-ad client downloads them afterwards and fills in the frames and the icon. The functions
 * keep no state between calls.
 */
#include "cloud/client/HouseAdReply.h"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "cloud/client/ClientShared.h"

namespace cloud {

using nlohmann::json;

namespace {

constexpr const char* kMediaPrefix = "/ads/v1/media/";

bool IsWebAddress(const std::string& url) {
    return url.empty() || url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
}

// A missing or null key returns true and leaves `out` at its default; only a value of the wrong
// type returns false. For frameMs, 250 is read as 250.0, while the string "250" makes get() throw
// and fails the read.
template <typename T>
bool Read(const json& object, const char* key, T& out) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return true;
    try {
        out = it->get<T>();
        return true;
    } catch (const json::exception&) {
        return false;
    }
}

} // namespace

Result<ServedAd> ParseServedAd(const std::string& body, const std::string& unitId, const std::string& format) {
    // With exceptions switched off, malformed JSON comes back as a discarded value, which the next
    // line tests.
    auto reply = json::parse(body, nullptr, false);
    if (reply.is_discarded() || !reply.is_object())
        return MakeError("invalid-argument", "the ad server's reply is not a JSON object");
    ServedAd out;
    HouseAd& ad = out.ad;
    double frameMs = 100;
    bool typed = Read(reply, "id", ad.id) && Read(reply, "unit", ad.unitId) && Read(reply, "format", ad.format) &&
                 Read(reply, "frames", out.framePaths) && Read(reply, "frameMs", frameMs) &&
                 Read(reply, "click", ad.clickUrl) && Read(reply, "durationSeconds", ad.durationSeconds) &&
                 Read(reply, "reward", ad.reward) && Read(reply, "title", ad.title) && Read(reply, "body", ad.body) &&
                 Read(reply, "callToAction", ad.callToAction) && Read(reply, "icon", out.iconPath) &&
                 Read(reply, "value", ad.value) && Read(reply, "currency", ad.currency);
    if (!typed)
        return MakeError("invalid-argument", "the ad server's reply has a field of the wrong type");
    // Read accepts absent fields, so a reply without an id is caught here.
    if (ad.id.empty() || ad.unitId != unitId || ad.format != format)
        return MakeError("invalid-argument", "the ad server answered with an ad of another unit or format");
    if (out.framePaths.empty() || out.framePaths.size() > kHouseAdMaxFrames)
        return MakeError("invalid-argument", "the ad has no pictures, or too many");
    if (!(frameMs > 0) || !(ad.durationSeconds >= 0) || !(ad.value >= 0) || ad.reward < 0)
        return MakeError("invalid-argument", "the ad has a negative or missing time, value or reward");
    if (!IsWebAddress(ad.clickUrl))
        return MakeError("invalid-argument", "the ad's click-through address is not http(s)");
    // Pictures come only from the server that served the ad, never from an address it names.
    for (const auto& path : out.framePaths)
        if (path.rfind(kMediaPrefix, 0) != 0)
            return MakeError("invalid-argument", "the ad names a picture outside the ad server");
    if (!out.iconPath.empty() && out.iconPath.rfind(kMediaPrefix, 0) != 0)
        return MakeError("invalid-argument", "the ad names an icon outside the ad server");
    if (format == "native" && (out.iconPath.empty() || ad.title.empty() || ad.callToAction.empty()))
        return MakeError("invalid-argument", "a native ad needs its title, call to action and icon");
    // An absent frameMs kept its 100, which gives 0.1 s per frame; 250 gives 0.25 s.
    ad.frameSeconds = frameMs / 1000.0;
    return out;
}

Result<ServedAd> ReadServeAnswer(int status, const std::string& body, const std::string& unitId,
                                 const std::string& format) {
    if (status == 404)
        return MakeError("not-found", "no house ad for unit '" + unitId + "' in format " + format);
    if (status == 400)
        return MakeError("invalid-argument", "the ad server refused the request: " + body);
    // Only a 200 carries an ad, so a 204 or a redirect ends here too.
    if (status != 200)
        return MakeError("unavailable", "the ad server answered " + std::to_string(status));
    return ParseServedAd(body, unitId, format);
}

std::optional<Endpoint> HouseAdServer(const std::string& url) {
    auto endpoint = Endpoint::Parse(url);
    if (!url.empty() && !endpoint)
        spdlog::error("house ads: cannot use the ad server address '{}'", url);
    return endpoint;
}

std::string ServeTarget(const std::string& unitId, const std::string& format) {
    return "/ads/v1/serve?unit=" + PercentEncode(unitId) + "&format=" + PercentEncode(format);
}

// dump() throws on text that is not valid UTF-8, so `event` must be UTF-8.
std::string AdEventBody(const HouseAd& ad, const std::string& event) {
    return json{{"ad", ad.id}, {"unit", ad.unitId}, {"format", ad.format}, {"event", event}}.dump();
}

} // namespace cloud
