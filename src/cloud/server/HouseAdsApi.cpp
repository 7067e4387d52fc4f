/*
 * Answers the house-ad routes: picks an ad in rotation, hands out its pictures and turns player
 * reports into event records. Handle counts the request against the client's address, then
 * dispatches on the path to Serve, MediaOf or Event. The JSON from Serve carries the picture paths
 * that MediaOf later resolves and the ad id that Event expects back. A store failure becomes a 500
 * reply, an absent ad or picture a 404. The rotation map, its counter and the limiter are changed
 * without a lock, so calls to Handle must not overlap.
 */
#include "cloud/server/HouseAdsApi.h"

#include "cloud/protocol/Path.h"
#include "cloud/protocol/Value.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>

namespace cloud {

using nlohmann::json;

namespace {

// The trailing slash matters to Owns: "/ads/v1" and "/ads/v1x" are not claimed, while anything
// below "/ads/v1/" is, even a route that Handle then answers with 404.
constexpr const char* kPrefix = "/ads/v1/";
constexpr const char* kMediaPrefix = "/ads/v1/media/";
constexpr std::size_t kMaxEventBody = 4096;
// A game asks for an ad of each format now and then; this much from one address is not a game.
constexpr double kRequestsPerMinute = 600;
constexpr double kRequestBurst = 120;

// Error replies are marked no-store so that a cache does not keep answering with a passing
// condition such as a 429 or an ad that is missing for now.
HouseAdReply Failure(unsigned status, const std::string& code, const std::string& message) {
    HouseAdReply reply;
    reply.status = status;
    reply.body = json{{"error", {{"code", code}, {"message", message}}}}.dump();
    reply.headers.emplace_back("Cache-Control", "no-store");
    return reply;
}

HouseAdReply BadRequest(const std::string& message) { return Failure(400, "invalid-argument", message); }

HouseAdReply Internal(const Error& e) { return Failure(500, "internal", e.message); }

// The query's parameters, percent-decoded; nullopt for a bad escape or a repeated name.
std::optional<std::map<std::string, std::string>> ParseQuery(const std::string& query) {
    std::map<std::string, std::string> out;
    std::size_t start = 0;
    // The bound is <= because a trailing '&' leaves start equal to the size; substr then yields an
    // empty part, which is skipped. "unit=a&&format=b&" therefore gives two parameters.
    while (start <= query.size() && !query.empty()) {
        auto end = query.find('&', start);
        std::string part = query.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!part.empty()) {
            auto eq = part.find('=');
            // Splitting comes before decoding, so an escaped '&' or '=' stays inside its name or
            // value. Without '=', eq is npos: the whole part is the name and the value is empty.
            auto name = DecodeObjectName(part.substr(0, eq));
            auto value = DecodeObjectName(eq == std::string::npos ? "" : part.substr(eq + 1));
            if (!name || !value || !out.emplace(*name, *value).second)
                return std::nullopt;
        }
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return out;
}

std::string MediaPath(const std::string& id, const std::string& name) { return kMediaPrefix + id + "/" + name; }

// Builds the JSON a game receives. Frame paths are the ad's id plus an index from 0, so frameCount
// 2 gives names "0" and "1", which MediaOf passes back to the store.
json ServedJson(const HouseAdRecord& a) {
    json frames = json::array();
    for (std::int64_t i = 0; i < a.frameCount; ++i)
        frames.push_back(MediaPath(a.id, std::to_string(i)));
    // The casts come before the divisions to keep fractions: durationMs 1500 becomes 1.5 seconds
    // and valueMicros 2500 becomes 0.0025.
    json out{{"id", a.id},
             {"unit", a.unit},
             {"format", a.format},
             {"frames", frames},
             {"frameMs", a.frameMs},
             {"click", a.click},
             {"durationSeconds", static_cast<double>(a.durationMs) / 1000.0},
             {"reward", a.reward},
             {"value", static_cast<double>(a.valueMicros) / 1e6},
             {"currency", a.currency}};
    if (a.format == "native") {
        out["title"] = a.title;
        out["body"] = a.body;
        out["callToAction"] = a.callToAction;
        out["icon"] = MediaPath(a.id, "icon");
    }
    return out;
}

} // namespace

HouseAdsApi::HouseAdsApi(std::unique_ptr<HouseAdStore> store, std::function<Status(const EventRecord&)> record)
    : m_store(std::move(store)), m_record(std::move(record)), m_limiter(kRequestsPerMinute, kRequestBurst) {}

bool HouseAdsApi::Owns(const std::string& path) { return path.rfind(kPrefix, 0) == 0; }

HouseAdReply HouseAdsApi::Handle(const HouseAdRequest& request, std::int64_t nowMicros) {
    // Limiting comes before routing, so unknown routes and wrong methods also use up the address's
    // allowance.
    if (!m_limiter.Allow(request.client))
        return Failure(429, "resource-exhausted", "too many ad requests from this address; try again later");
    if (request.path == "/ads/v1/serve") {
        if (request.method != "GET")
            return BadRequest("/ads/v1/serve takes GET");
        return Serve(request);
    }
    if (request.path.rfind(kMediaPrefix, 0) == 0) {
        if (request.method != "GET")
            return BadRequest("/ads/v1/media takes GET");
        return MediaOf(request);
    }
    if (request.path == "/ads/v1/event") {
        if (request.method != "POST")
            return BadRequest("/ads/v1/event takes POST");
        return Event(request, nowMicros);
    }
    return Failure(404, "not-found", "no route " + request.path);
}

HouseAdReply HouseAdsApi::Serve(const HouseAdRequest& request) {
    auto params = ParseQuery(request.query);
    if (!params)
        return BadRequest("the query string has a bad escape or a repeated parameter");
    auto unit = params->find("unit");
    auto format = params->find("format");
    if (unit == params->end() || format == params->end())
        return BadRequest("ask with ?unit=UNIT&format=FORMAT");
    if (!IsUnitId(unit->second))
        return BadRequest("the ad unit id must be 1-128 letters, digits, '.', '_' or '-'");
    if (!IsHouseAdFormat(format->second))
        return BadRequest("unknown format '" + format->second + "'");
    auto ads = m_store->List(format->second, unit->second, true);
    if (!ads)
        return Internal(ads.Err());
    if (ads->empty())
        return Failure(404, "not-found", "no ad for unit '" + unit->second + "' in format " + format->second);
    // Least recently served first; among never served ones, the oldest.
    const HouseAdRecord* pick = &ads->front();
    // operator[] enters 0 for an ad not served before. Real serves are numbered from 1, so such an
    // ad goes ahead of those already served.
    std::uint64_t pickServed = m_lastServed[pick->id];
    for (const auto& a : *ads) {
        std::uint64_t served = m_lastServed[a.id];
        // The strict comparison keeps the earlier ad of the list on a tie, so the order List
        // returns decides among unserved ads. With last serves 5, 3 and 4 the second ad is picked
        // and, if the counter stood at 5, is renumbered 6.
        if (served < pickServed) {
            pick = &a;
            pickServed = served;
        }
    }
    m_lastServed[pick->id] = ++m_serves;
    // Creatives removed since are forgotten, so the map never outgrows the store.
    if (m_lastServed.size() > 4 * ads->size() + 1024) {
        // With 3 ads listed, this runs once the map holds more than 1036 entries. The ids must
        // come from the full listing, since the map covers other units and formats too. If the
        // listing fails, the entries stay and the current ad is still served.
        auto all = m_store->List("", "", false);
        if (all) {
            std::set<std::string> alive;
            for (const auto& a : *all)
                alive.insert(a.id);
            std::erase_if(m_lastServed, [&](const auto& entry) { return !alive.count(entry.first); });
        }
    }
    HouseAdReply reply;
    reply.body = ServedJson(*pick).dump();
    reply.headers.emplace_back("Cache-Control", "no-store");
    return reply;
}

HouseAdReply HouseAdsApi::MediaOf(const HouseAdRequest& request) {
    std::string rest = request.path.substr(std::string(kMediaPrefix).size());
    auto slash = rest.find('/');
    // Both halves must be non-empty: "ad1/0" splits into "ad1" and "0", while "ad1", "/0" and
    // "ad1/" are refused. A further slash stays in the name and is left to the IsUnitId check.
    if (slash == std::string::npos || slash == 0 || slash + 1 >= rest.size())
        return BadRequest("ask for /ads/v1/media/AD/FRAME");
    std::string id = rest.substr(0, slash);
    std::string name = rest.substr(slash + 1);
    if (!IsUnitId(id) || !IsUnitId(name))
        return BadRequest("bad picture address");
    auto media = m_store->Media(id, name);
    // Two levels of result: a failed read is a 500, a successful read that found nothing is a 404.
    if (!media)
        return Internal(media.Err());
    if (!*media)
        return Failure(404, "not-found", "no picture " + name + " of ad " + id);
    HouseAdReply reply;
    // The quotes are part of an HTTP entity tag, so they must be there for the comparison with
    // If-None-Match. Both caching headers are set before that comparison, so the 304 carries them
    // as well.
    const std::string etag = "\"" + (*media)->md5Hex + "\"";
    reply.headers.emplace_back("ETag", etag);
    // A creative never changes once added (a new one gets a new id), so its pictures never do.
    reply.headers.emplace_back("Cache-Control", "public, max-age=31536000, immutable");
    if (request.ifNoneMatch == etag) {
        reply.status = 304;
        // A 304 has no body, so the default JSON content type is cleared.
        reply.contentType.clear();
        return reply;
    }
    reply.contentType = (*media)->contentType;
    reply.body = std::move((*media)->data);
    return reply;
}

HouseAdReply HouseAdsApi::Event(const HouseAdRequest& request, std::int64_t nowMicros) {
    // The size is checked before parsing, which bounds the parser's work: 4096 bytes pass, 4097 do
    // not.
    if (request.body.size() > kMaxEventBody)
        return Failure(413, "resource-exhausted", "an ad event is at most 4 KiB");
    // With exceptions turned off, malformed JSON gives a discarded value. It is not an object, so
    // text returns nullopt for it and the request ends as a 400.
    auto body = json::parse(request.body, nullptr, false);
    auto text = [&](const char* key) -> std::optional<std::string> {
        if (!body.is_object() || !body.contains(key) || !body[key].is_string())
            return std::nullopt;
        return body[key].get<std::string>();
    };
    auto ad = text("ad"), unit = text("unit"), format = text("format"), event = text("event");
    if (body.is_discarded() || !ad || !unit || !format || !event)
        return BadRequest(R"(the body must be {"ad", "unit", "format", "event"}, all text)");
    if (*event != "impression" && *event != "click" && *event != "reward")
        return BadRequest("the event must be impression, click or reward");
    // An id that could not name an ad gets the same 404 as an unknown one, without asking the
    // store.
    if (!IsUnitId(*ad))
        return Failure(404, "not-found", "no ad '" + *ad + "'");
    auto found = m_store->Find(*ad);
    if (!found)
        return Internal(found.Err());
    if (!*found)
        return Failure(404, "not-found", "no ad '" + *ad + "'");
    const HouseAdRecord& a = **found;
    // The caller must repeat the unit and format it was served; a mismatch is refused so that an
    // event is not booked under the wrong unit.
    if (a.unit != *unit || a.format != *format)
        return BadRequest("ad " + a.id + " is not of that unit and format");
    if (*event == "reward" && !IsRewardedFormat(a.format))
        return BadRequest("only rewarded ads pay a reward");
    // The parameters come from the stored ad, not from the request, so a client cannot choose the
    // value, currency or reward that is recorded.
    Map params{{"ad", a.id}, {"unit", a.unit}, {"format", a.format}};
    if (*event == "impression") {
        params["value"] = static_cast<double>(a.valueMicros) / 1e6;
        params["currency"] = a.currency;
    }
    if (*event == "reward")
        params["reward"] = a.reward;
    EventRecord record{0, "ads", "ad_" + *event, "", MapToJson(params).dump(), nowMicros};
    // Success is reported after the record is stored; if storing fails the game gets a 500 and not
    // an ok.
    if (auto st = m_record(record); !st)
        return Internal(st.Err());
    HouseAdReply reply;
    reply.body = R"({"ok":true})";
    reply.headers.emplace_back("Cache-Control", "no-store");
    return reply;
}

} // namespace cloud
