/*
 * Turns the queue of unsent writes and events into one JSON document and back. ReadEntry checks
 * each element, ReadWriteQueue keeps the good ones in file order, and WriteWriteQueue saves the
 * complete list each time. ReadEntry matches the same strings that WriteKindName returns, so the
 * two must change together or saved writes are dropped on the next load.
 */
#include "cloud/client/WriteQueue.h"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <system_error>

#include "cloud/client/AtomicFile.h"
#include "cloud/client/ClientShared.h"
#include "cloud/protocol/Path.h"

namespace cloud {

using nlohmann::json;

namespace {

// One entry of the file, or nothing when it cannot be read.
std::optional<QueuedWrite> ReadEntry(const json& e) {
    // contains() has to come first: operator[] on a const json is undefined for a missing key.
    if (!e.is_object() || !e.contains("seq") || !e["seq"].is_number_integer())
        return std::nullopt;
    QueuedWrite entry;
    entry.seq = e["seq"].get<std::int64_t>();
    const std::string kind = TextField(e, "kind");
    if (kind == "event") {
        entry.isEvent = true;
        entry.event.kind = TextField(e, "eventKind", "analytics");
        entry.event.name = TextField(e, "name");
        auto params = MapFromJson(ObjectField(e, "params"));
        if (!params || entry.event.name.empty())
            return std::nullopt;
        entry.event.params = std::move(params).Value();
        return entry;
    }
    if (kind == "set")
        entry.write.kind = Write::Kind::Set;
    else if (kind == "update")
        entry.write.kind = Write::Kind::Update;
    else if (kind == "delete")
        entry.write.kind = Write::Kind::Delete;
    else
        return std::nullopt;
    entry.write.path = TextField(e, "path");
    entry.write.merge = BoolField(e, "merge");
    auto fields = MapFromJson(ObjectField(e, "fields"));
    if (!fields || !ParseDocumentPath(entry.write.path))
        return std::nullopt;
    entry.write.fields = std::move(fields).Value();
    return entry;
}

} // namespace

const char* WriteKindName(Write::Kind kind) {
    switch (kind) {
    case Write::Kind::Set: return "set";
    case Write::Kind::Update: return "update";
    case Write::Kind::Delete: return "delete";
    }
    // Reached only by a value outside the enum; ReadEntry rejects an entry of this kind.
    return "?";
}

std::filesystem::path WriteQueueFile(const std::filesystem::path& dataDir) { return dataDir / "cloud" / "outbox.json"; }

std::vector<QueuedWrite> ReadWriteQueue(const std::filesystem::path& file) {
    std::vector<QueuedWrite> out;
    auto text = ReadWholeFile(file);
    if (!text)
        return out;
    auto doc = json::parse(*text, nullptr, false);
    // Unparsable text gives a discarded value instead of an exception, and is_object() catches it
    // before the lookups.
    bool damaged = !doc.is_object() || !doc.contains("entries") || !doc["entries"].is_array();
    if (!damaged)
        for (const auto& e : doc["entries"]) {
            // One bad entry does not stop the load: of three with the second lacking seq, the
            // first and third are returned and the file counts as damaged.
            auto entry = ReadEntry(e);
            if (entry)
                out.push_back(std::move(*entry));
            else
                damaged = true;
        }
    if (damaged) {
        // Keep the file for inspection; apply what could be read.
        auto aside = file;
        // Appends to the name itself, giving outbox.json.damaged; /= would add a path component.
        aside += ".damaged";
        std::error_code ec;
        // The error code keeps a failed copy from throwing, so the readable entries are still
        // returned. An earlier damaged copy is overwritten.
        std::filesystem::copy_file(file, aside, std::filesystem::copy_options::overwrite_existing, ec);
        spdlog::warn("cloud: write queue file was damaged; kept {} readable entries, copy at {}", out.size(),
                     aside.string());
    }
    if (!out.empty())
        spdlog::info("cloud: {} queued writes kept from before", out.size());
    return out;
}

bool WriteWriteQueue(const std::filesystem::path& file, const std::vector<QueuedWrite>& entries) {
    json list = json::array();
    for (const auto& e : entries) {
        json j{{"seq", e.seq}};
        if (e.isEvent) {
            // "kind" tells events from writes, so the event's own kind goes under "eventKind".
            j["kind"] = "event";
            j["eventKind"] = e.event.kind;
            j["name"] = e.event.name;
            j["params"] = MapToJson(e.event.params);
        } else {
            j["kind"] = WriteKindName(e.write.kind);
            j["path"] = e.write.path;
            j["merge"] = e.write.merge;
            j["fields"] = MapToJson(e.write.fields);
        }
        list.push_back(std::move(j));
    }
    // The braces build an object, as ReadWriteQueue requires; an empty queue becomes
    // {"entries":[]}, which loads as undamaged.
    return WriteFileAtomically(file, json{{"entries", list}}.dump(), FileMode::OwnerOnly);
}

} // namespace cloud
