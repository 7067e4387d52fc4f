/*
 * Decides who may read or write which document and turns a client commit into the final writes of
 * one transaction. PlanCommit returns a body that first tests the preconditions, then works out
 * each write's resulting document in order, passing it through CheckDocumentBounds and CheckWrite.
 * CheckWrite picks the rule from the path's shape and may read more documents through the same
 * TxnReader. The first error ends the body, so either the whole commit is planned or none of it.
 * Read checks look at the path alone, not at the caller.
 */
#include "cloud/server/Rules.h"

#include <map>
#include <utility>

namespace cloud {

namespace {

enum class Kind { Room, Member, Ranking, Unknown };

// The segment count is tested before any index is used, so short paths never read past the end.
// "salas/A1/usuarios/u7" has four segments and is a Member; "salas/A1" has two and is a Room.
Kind Classify(const ParsedPath& p) {
    const auto& s = p.segments;
    if (s.size() == 2 && s[0] == "salas")
        return Kind::Room;
    if (s.size() == 4 && s[0] == "salas" && s[2] == "usuarios")
        return Kind::Member;
    if (s.size() == 2 && s[0] == "ranking")
        return Kind::Ranking;
    return Kind::Unknown;
}

Error Deny(const std::string& rule, const std::string& message) {
    return MakeError("permission-denied", "rule " + rule + ": " + message);
}

// An unknown collection is reported as permission-denied, not as not-found.
Error UnknownCollection(const std::string& path) {
    return Deny("collection.unknown", "'" + path + "' is not in a known collection");
}

// The pointer leads into the map itself, so it is valid only while that map lives and keeps the
// entry. Null means the field is absent.
const Value* Field(const Map& m, const char* name) {
    auto it = m.find(name);
    return it == m.end() ? nullptr : &it->second;
}

// An absent field or one of another type simply compares as false, so callers need no check of
// their own.
bool IsString(const Value* v, const std::string& expected) { return v && v->IsString() && v->AsString() == expected; }

std::size_t EncodedSize(const Map& fields) { return MapToText(fields).size(); }

// Walks arrays and maps at any depth. The limit applies to each array separately, not to their
// total, and an array of exactly maxArrayLength values passes.
Status CheckArrays(const Value& v, const Limits& limits) {
    if (v.IsArray()) {
        if (v.AsArray().size() > limits.maxArrayLength)
            return MakeError("resource-exhausted",
                             "an array holds more than " + std::to_string(limits.maxArrayLength) + " values");
        for (const auto& e : v.AsArray())
            if (auto st = CheckArrays(e, limits); !st)
                return st;
    } else if (v.IsMap()) {
        for (const auto& [k, e] : v.AsMap())
            if (auto st = CheckArrays(e, limits); !st)
                return st;
    }
    return OkStatus();
}

Status CheckRoomWrite(const std::string& uid, const ParsedPath& path, const Document& current,
                      const std::optional<Map>& next, TxnReader& reader) {
    // Deleting a room that does not exist is allowed to anyone; PlanCommit later drops such a
    // delete as no change.
    if (!next) {
        if (!current.exists || IsString(Field(current.fields, "id_creador"), uid))
            return OkStatus();
        return Deny("salas.delete", "only the room's creator may delete it");
    }
    if (!current.exists) {
        if (IsString(Field(*next, "id_creador"), uid))
            return OkStatus();
        return Deny("salas.create", "a room must be created with the caller as \"id_creador\"");
    }
    // The creator may change any other field, prizes included, as long as "id_creador" still names
    // them in the resulting document.
    if (IsString(Field(current.fields, "id_creador"), uid)) {
        if (IsString(Field(*next, "id_creador"), uid))
            return OkStatus();
        return Deny("salas.update", "the room's \"id_creador\" cannot change");
    }
    // Not the creator: the only allowed change is one claim of an empty prize field.
    std::vector<std::string> changed;
    // Together the two loops list each differing field once: this one finds added and altered
    // fields, the next one removed fields.
    for (const auto& [k, v] : *next) {
        auto it = current.fields.find(k);
        if (it == current.fields.end() || !(it->second == v))
            changed.push_back(k);
    }
    for (const auto& [k, v] : current.fields)
        if (!next->count(k))
            changed.push_back(k);
    // rfind with position 0 matches only at the start, so this is a prefix test. Claiming
    // "premio_x" while also altering another field gives two changes and is refused.
    if (changed.size() != 1 || changed[0].rfind("premio_", 0) != 0)
        return Deny("salas.update", "only the room's creator may update it");
    const std::string& prize = changed[0];
    const Value* before = Field(current.fields, prize.c_str());
    // A prize field that the write itself adds has no earlier value and stops here, so a member
    // cannot invent prizes.
    if (!before || !before->IsMap())
        return Deny("salas.claim", "'" + prize + "' is not a prize field of this room");
    // An empty map marks a free prize. Once a claim has filled it, a later claim planned on that
    // state is refused here.
    if (!before->AsMap().empty())
        return Deny("salas.claim", "prize '" + prize + "' is already taken");
    const Value* after = Field(*next, prize.c_str());
    // Exactly two entries with both names present leaves no room for extra keys. The type of
    // "usuarioId" is not tested here because the next check accepts only a string equal to the
    // caller's id.
    if (!after || !after->IsMap() || after->AsMap().size() != 2 || !Field(after->AsMap(), "usuarioNombre") ||
        !Field(after->AsMap(), "usuarioNombre")->IsString() || !Field(after->AsMap(), "usuarioId"))
        return Deny("salas.claim", "a claim is a map of \"usuarioId\" and \"usuarioNombre\"");
    if (!IsString(Field(after->AsMap(), "usuarioId"), uid))
        return Deny("salas.claim", "a claim must name the caller as \"usuarioId\"");
    // Membership is looked up last, so a malformed claim costs no extra read.
    auto member = reader.Get(path.text + "/usuarios/" + uid);
    if (!member)
        return member.Err();
    if (!member->exists)
        return Deny("salas.claim", "only a member of the room may claim a prize");
    return OkStatus();
}

// A player entering a room (its member document created) finds room for one more. The room
// document is read first: on PostgreSQL that locks it, so two players entering at once are
// counted one after the other.
Status CheckRoomHasSpace(const ParsedPath& path, const Document& current, const std::optional<Map>& next,
                         TxnReader& reader) {
    // Only a member document's creation adds a player; updates and deletes pass without counting.
    if (current.exists || !next)
        return OkStatus();
    const std::string room = "salas/" + path.segments[1];
    if (auto doc = reader.Get(room); !doc)
        return doc.Err();
    auto members = reader.Count(room + "/usuarios");
    if (!members)
        return members.Err();
    // The count excludes the document being created: with 19 members the twentieth enters, with 20
    // the next is refused.
    if (*members >= static_cast<std::int64_t>(kMaxRoomMembers))
        return RoomFullError(path.segments[1]);
    return OkStatus();
}

// The document's id, its last path segment, must be the caller's. "idUsuario" may be missing, but
// if present it must be that same id. For a merge or update, `next` also holds the stored fields,
// so a stored value is checked too.
Status CheckOwnedWrite(const char* rule, const std::string& uid, const ParsedPath& path,
                       const std::optional<Map>& next) {
    if (path.Id() != uid)
        return Deny(rule, "only the player '" + path.Id() + "' may write this document");
    if (next) {
        const Value* id = Field(*next, "idUsuario");
        if (id && !IsString(id, uid))
            return Deny(rule, "\"idUsuario\" must be the caller's id");
    }
    return OkStatus();
}

} // namespace

// Collection paths have an odd number of segments: one for "salas" or "ranking", three for a
// room's "usuarios".
Status CheckReadCollection(const std::string& collection) {
    auto p = ParseCollectionPath(collection);
    if (!p)
        return p.Err();
    const auto& s = p->segments;
    bool known = (s.size() == 1 && (s[0] == "salas" || s[0] == "ranking")) ||
                 (s.size() == 3 && s[0] == "salas" && s[2] == "usuarios");
    if (!known)
        return UnknownCollection(collection);
    return OkStatus();
}

Status CheckReadDocument(const std::string& path) {
    auto p = ParseDocumentPath(path);
    if (!p)
        return p.Err();
    if (Classify(*p) == Kind::Unknown)
        return UnknownCollection(path);
    return OkStatus();
}

// Only top-level fields are counted. The size check comes last because it has to encode the whole
// document to text to measure it.
Status CheckDocumentBounds(const Map& fields, const Limits& limits) {
    if (fields.size() > limits.maxFields)
        return MakeError("resource-exhausted",
                         "a document holds at most " + std::to_string(limits.maxFields) + " fields");
    for (const auto& [k, v] : fields)
        if (auto st = CheckArrays(v, limits); !st)
            return st;
    if (EncodedSize(fields) > limits.maxDocumentBytes)
        return MakeError("resource-exhausted",
                         "a document is at most " + std::to_string(limits.maxDocumentBytes) + " bytes");
    return OkStatus();
}

Status CheckWrite(const std::string& uid, const ParsedPath& path, const Document& current,
                  const std::optional<Map>& next, TxnReader& reader) {
    switch (Classify(path)) {
    case Kind::Room: return CheckRoomWrite(uid, path, current, next, reader);
    // Ownership is settled first, so a write to another player's document is refused before the
    // room is read or counted.
    case Kind::Member:
        if (auto st = CheckOwnedWrite("usuarios.write", uid, path, next); !st)
            return st;
        return CheckRoomHasSpace(path, current, next, reader);
    case Kind::Ranking: return CheckOwnedWrite("ranking.write", uid, path, next);
    case Kind::Unknown: break;
    }
    return UnknownCollection(path.text);
}

// Built without Deny because the code differs. Bounds errors share that code, so the opening rule
// name is what tells a full room apart.
Error RoomFullError(const std::string& code) {
    return MakeError(kRoomFullCode, std::string(kRoomFullRule) + ": room '" + code + "' already holds " +
                                        std::to_string(kMaxRoomMembers) + " players");
}

Status CheckObjectWrite(const std::string& uid, const std::string& name) {
    if (name != PhotoObjectName(uid))
        return Deny("fotos.write", "a player may only write \"" + PhotoObjectName(uid) + "\"");
    return OkStatus();
}

TxnBody PlanCommit(const std::string& uid, const CommitRequest& commit, const Limits& limits,
                   std::shared_ptr<CommitRefusal> refusal) {
    // Request, limits and uid are captured by value because the body runs after PlanCommit has
    // returned. All working state is local to the body, so each run starts afresh.
    return [uid, commit, limits, refusal = std::move(refusal)](TxnReader& reader) -> Result<std::vector<FinalWrite>> {
        // What the preconditions read is what the first write of the same path would read again:
        // nothing is written in between, so it is kept rather than read and copied twice.
        std::map<std::string, Document> read;
        std::vector<Document> failed;
        for (const auto& pre : commit.preconditions) {
            auto doc = reader.Get(pre.path);
            if (!doc)
                return doc.Err();
            // The last case needs the document to exist and carry exactly the expected version:
            // stored version 7 satisfies 7 but not 6.
            bool holds = pre.kind == Precondition::Kind::Absent   ? !doc->exists
                         : pre.kind == Precondition::Kind::Exists ? doc->exists
                                                                  : (doc->exists && doc->version == pre.version);
            // After one failure no write will be planned, so documents that hold are no longer
            // kept, but the loop goes on to collect the other failures.
            if (!holds)
                failed.push_back(std::move(doc).Value());
            else if (failed.empty())
                read[pre.path] = std::move(doc).Value();
        }
        if (!failed.empty()) {
            // Every failed one is named, so that the retry needs none of them read again.
            Error error = MakeError("aborted", "precondition failed on '" + failed.front().path + "'");
            if (refusal) {
                refusal->error = error;
                // Moved only after the message has taken its path from the first failed document.
                refusal->current = std::move(failed);
            }
            return error;
        }
        // Later writes of one commit see the earlier ones.
        std::map<std::string, Document> overlay;
        // Each path is entered once, at its first write, so several writes to one document end as
        // a single FinalWrite.
        std::vector<std::string> order;
        for (const auto& w : commit.writes) {
            auto path = ParseDocumentPath(w.path);
            if (!path)
                return path.Err();
            Document current;
            if (auto it = overlay.find(w.path); it != overlay.end()) {
                current = it->second;
            } else if (auto held = read.find(w.path); held != read.end()) {
                // The held document can be moved out because later writes to this path find the
                // overlay entry first.
                current = std::move(held->second);
                read.erase(held);
                order.push_back(w.path);
            } else {
                auto doc = reader.Get(w.path);
                if (!doc)
                    return doc.Err();
                current = std::move(doc).Value();
                order.push_back(w.path);
            }
            std::optional<Map> next;
            switch (w.kind) {
            case Write::Kind::Set:
                if (w.merge) {
                    // Merging works on top-level fields: a nested map in the write replaces the
                    // stored one whole. An absent document starts empty, so a merge can create it.
                    next = current.exists ? current.fields : Map{};
                    for (const auto& [k, v] : w.fields)
                        (*next)[k] = v;
                } else {
                    next = w.fields;
                }
                break;
            case Write::Kind::Update:
                // Existence is judged on the overlay, so updating a document deleted earlier in
                // the same commit also fails.
                if (!current.exists)
                    return MakeError("not-found", "no document at '" + w.path + "' to update");
                next = current.fields;
                for (const auto& [k, v] : w.fields)
                    (*next)[k] = v;
                break;
            case Write::Kind::Delete: break;
            }
            // Bounds apply to the resulting document, not to the fields sent: a small merge into a
            // nearly full document can exceed them.
            if (next)
                if (auto st = CheckDocumentBounds(*next, limits); !st)
                    return st.Err();
            if (auto st = CheckWrite(uid, *path, current, next, reader); !st)
                return st.Err();
            Document after;
            after.path = w.path;
            after.exists = next.has_value();
            after.version = current.version;
            if (next)
                after.fields = std::move(*next);
            // A deleted-then-absent document keeps the flag that it was touched.
            after.version = current.exists || after.exists ? -1 : current.version;
            overlay[w.path] = std::move(after);
        }
        std::vector<FinalWrite> out;
        for (const auto& path : order) {
            Document& d = overlay[path];
            // Version -1 marks a path that existed before or after some write. Creating and then
            // deleting a document leaves -1, so the delete is still sent; deleting one that was
            // absent throughout keeps its read version and is skipped.
            if (d.version != -1)
                continue; // delete of an absent document changes nothing
            out.push_back(FinalWrite{path, d.exists ? std::optional<Map>(std::move(d.fields)) : std::nullopt});
        }
        return out;
    };
}

} // namespace cloud
