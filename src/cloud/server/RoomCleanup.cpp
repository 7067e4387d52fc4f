/*
 * Finds rooms whose stamp has stopped changing and member collections that have no room, and
 * returns transaction bodies that delete them. Sweep itself deletes nothing: it compares what it
 * reads with the waits kept in m_rooms and m_orphans from earlier sweeps. Each body reads its room
 * again when it runs, since the room may have changed in between. The waits live only in this
 * object, so a new RoomCleanup starts them all afresh.
 */
#include "cloud/server/RoomCleanup.h"

#include <set>

namespace cloud {

namespace {

constexpr const char* kRooms = "salas";
constexpr const char* kMembersSuffix = "/usuarios";

// The final deletions of `paths` that still exist, read inside the transaction.
Result<std::vector<FinalWrite>> DeleteExisting(TxnReader& reader, const std::vector<std::string>& paths) {
    std::vector<FinalWrite> out;
    for (const auto& path : paths) {
        auto doc = reader.Get(path);
        // One failed read gives up the whole list, so a partial set of deletions is never
        // returned.
        if (!doc)
            return doc.Err();
        if (doc->exists)
            out.push_back(FinalWrite{path, std::nullopt});
    }
    return out;
}

std::vector<std::string> Paths(const std::vector<Document>& docs) {
    std::vector<std::string> out;
    out.reserve(docs.size());
    for (const auto& d : docs)
        out.push_back(d.path);
    return out;
}

} // namespace

std::optional<Value> RoomStamp(const Map& fields) {
    auto it = fields.find("ultima_actualizacion");
    if (it == fields.end())
        return std::nullopt;
    return it->second;
}

RoomCleanup::RoomCleanup(Clock::duration staleAfter, Clock::duration orphanGrace)
    : m_staleAfter(staleAfter), m_orphanGrace(orphanGrace) {}

Result<std::vector<TxnBody>> RoomCleanup::Sweep(Store& store, Clock::time_point now) {
    std::int64_t readSeq = 0;
    auto rooms = store.ListCollection(kRooms, readSeq);
    if (!rooms)
        return rooms.Err();
    std::vector<TxnBody> bodies;
    std::set<std::string> live;
    std::map<std::string, Watch> watched;
    for (const auto& room : *rooms) {
        live.insert(room.path);
        // The server's own clock decides, never the device's: a stamp counts as refreshed when it
        // changed, whatever time it names.
        auto stamp = RoomStamp(room.fields);
        auto it = m_rooms.find(room.path);
        // A new or changed stamp starts the wait at now. Two missing stamps compare equal, so a
        // room without one ages too. With a 60 s limit, a stamp first seen at 0 s is kept at 59 s
        // and due at 60 s.
        Watch w = it != m_rooms.end() && it->second.stamp == stamp ? it->second : Watch{stamp, now};
        if (now - w.since < m_staleAfter) {
            watched.emplace(room.path, std::move(w));
            continue;
        }
        // Listed outside the transaction: a member added later is not in this list and is left for
        // the orphan pass once the room is gone.
        auto members = store.ListCollection(room.path + kMembersSuffix, readSeq);
        if (!members)
            return members.Err();
        // Captured by value, because the body runs after these locals are gone.
        bodies.push_back([path = room.path, stamp, members = Paths(*members)](TxnReader& reader) {
            auto doc = reader.Get(path);
            if (!doc)
                return Result<std::vector<FinalWrite>>(doc.Err());
            if (!doc->exists || RoomStamp(doc->fields) != stamp)
                return Result<std::vector<FinalWrite>>(std::vector<FinalWrite>{});
            auto out = DeleteExisting(reader, members);
            // The room goes in the same list as its members, so one commit removes them together.
            if (out)
                out->push_back(FinalWrite{path, std::nullopt});
            return out;
        });
    }
    // Replaced only after the whole loop, so an error above keeps the earlier waits. Rooms that
    // were just given a body are left out; one that survives begins a new wait.
    m_rooms = std::move(watched);

    auto collections = store.CollectionsUnder(std::string(kRooms) + "/");
    if (!collections)
        return collections.Err();
    std::map<std::string, Clock::time_point> orphans;
    for (const auto& collection : *collections) {
        // The length test guards the subtraction below it and also rejects a bare suffix with no
        // room path.
        if (collection.size() <= std::char_traits<char>::length(kMembersSuffix) ||
            collection.compare(collection.size() - std::char_traits<char>::length(kMembersSuffix), std::string::npos,
                               kMembersSuffix) != 0)
            continue;
        // "salas/ab/usuarios" gives "salas/ab", the form in which live holds room paths.
        std::string room = collection.substr(0, collection.size() - std::char_traits<char>::length(kMembersSuffix));
        // Rooms given a body above are in live too, so their members are not handled twice.
        // Skipping also forgets any orphan wait, which restarts if the room vanishes again.
        if (live.count(room))
            continue;
        auto it = m_orphans.find(collection);
        Clock::time_point since = it != m_orphans.end() ? it->second : now;
        if (now - since < m_orphanGrace) {
            orphans.emplace(collection, since);
            continue;
        }
        auto members = store.ListCollection(collection, readSeq);
        if (!members)
            return members.Err();
        bodies.push_back([room, members = Paths(*members)](TxnReader& reader) {
            auto doc = reader.Get(room);
            if (!doc)
                return Result<std::vector<FinalWrite>>(doc.Err());
            // A room made again since the sweep keeps its members.
            if (doc->exists)
                return Result<std::vector<FinalWrite>>(std::vector<FinalWrite>{});
            return DeleteExisting(reader, members);
        });
    }
    m_orphans = std::move(orphans);
    return bodies;
}

} // namespace cloud
