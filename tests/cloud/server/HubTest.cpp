// The hub's fan-out: a change is encoded once, every listener's frame shares those bytes, and
// the frames still say what the protocol says.

#include "cloud/server/Hub.h"

#include <gtest/gtest.h>

using cloud::Document;
using cloud::Map;
using cloud::Value;

namespace {

class FrameSink final : public cloud::SnapshotSink {
public:
    void SendFrame(cloud::SharedFrame frame) override { frames.push_back(std::move(frame)); }
    std::vector<cloud::SharedFrame> frames;
};

// The one piece of a frame that is the given document's text.
const cloud::SharedFrame::Piece* DocPiece(const cloud::SharedFrame& frame, const std::string& path) {
    for (const auto& p : frame.Pieces())
        if (p->find("\"path\":\"" + path + "\"") != std::string::npos)
            return &p;
    return nullptr;
}

class HubTest : public ::testing::Test {
protected:
    std::shared_ptr<FrameSink> Sink() {
        sinks.push_back(std::make_shared<FrameSink>());
        return sinks.back();
    }
    cloud::Metrics metrics;
    cloud::Hub hub{metrics};
    std::vector<std::shared_ptr<FrameSink>> sinks;
};

const std::string kRoom = "salas/abc123";
const std::string kMembers = "salas/abc123/usuarios";

Document Member(const std::string& id, std::int64_t version, std::int64_t joined) {
    return Document{kMembers + "/" + id, true, version,
                    Map{{"idUsuario", id}, {"momento_union", cloud::Timestamp{joined}}}};
}

} // namespace

TEST_F(HubTest, EveryDocumentListenerGetsTheSameBytesOfOneChange) {
    std::vector<cloud::Hub::Key> keys;
    for (int i = 0; i < 3; ++i) {
        auto sink = Sink();
        keys.push_back(hub.AddDocument(sink, 10 + i, kRoom));
        hub.Activate(keys.back(), {Document{kRoom, true, 4, Map{{"iniciado", false}}}}, 4);
    }
    Map fields{{"iniciado", true}, {"numeros_salidos", cloud::Array{Value(7), Value(3)}}};
    hub.Publish({cloud::DocChange{Document{kRoom, true, 5, fields}, 5, nullptr}});

    const cloud::SharedFrame::Piece* shared = nullptr;
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(sinks[i]->frames.size(), 2u) << i;
        const auto& frame = sinks[i]->frames[1];
        auto piece = DocPiece(frame, kRoom);
        ASSERT_TRUE(piece);
        if (!shared)
            shared = piece;
        EXPECT_EQ(piece->get(), shared->get()) << "listener " << i << " got a copy of its own";
        // The frame reads as the snapshot the protocol describes.
        cloud::Snapshot expected;
        expected.listen = 10 + i;
        expected.doc = Document{kRoom, true, 5, fields};
        EXPECT_EQ(nlohmann::json::parse(frame.Joined()),
                  nlohmann::json::parse(cloud::SerializeServerMessage(expected)));
    }
}

TEST_F(HubTest, QueryListenersShareChangedDocumentsAndGetExactChanges) {
    cloud::Query q{kMembers, {}, cloud::OrderBy{"momento_union", cloud::OrderBy::Direction::Asc}, std::nullopt};
    for (int i = 0; i < 2; ++i) {
        auto key = hub.AddQuery(Sink(), 20 + i, q);
        hub.Activate(key, {Member("a", 3, 1)}, 3);
    }
    // The state each listener read on its own is held once.
    EXPECT_EQ(hub.SharedDocuments(), 1u);
    hub.Publish({cloud::DocChange{Member("b", 6, 2), 6, nullptr}});
    hub.Publish({cloud::DocChange{Document{kMembers + "/a", false, 0, {}}, 7, nullptr}});

    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(sinks[i]->frames.size(), 3u) << i;
        auto added = cloud::ParseServerMessage(sinks[i]->frames[1].Joined());
        ASSERT_TRUE(added.Ok());
        const auto& s = std::get<cloud::Snapshot>(*added);
        EXPECT_EQ(s.listen, 20 + i);
        ASSERT_EQ(s.docs.size(), 2u);
        EXPECT_EQ(s.docs[1].path, kMembers + "/b");
        ASSERT_EQ(s.changes.size(), 1u);
        EXPECT_EQ(s.changes[0].type, cloud::QueryChange::Type::Added);

        auto removed = cloud::ParseServerMessage(sinks[i]->frames[2].Joined());
        ASSERT_TRUE(removed.Ok());
        const auto& r = std::get<cloud::Snapshot>(*removed);
        ASSERT_EQ(r.docs.size(), 1u);
        ASSERT_EQ(r.changes.size(), 1u);
        EXPECT_EQ(r.changes[0].type, cloud::QueryChange::Type::Removed);
        EXPECT_EQ(r.changes[0].doc.path, kMembers + "/a");
    }
    // Both frames point at the same encoded member "b", in its docs entry and in its change.
    auto first = DocPiece(sinks[0]->frames[1], kMembers + "/b");
    auto second = DocPiece(sinks[1]->frames[1], kMembers + "/b");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->get(), second->get());
}

TEST_F(HubTest, ResyncSendsOnlyWhatChangedWhileChangesWereMissed) {
    cloud::Query q{kMembers, {}, cloud::OrderBy{"momento_union", cloud::OrderBy::Direction::Asc}, std::nullopt};
    auto key = hub.AddQuery(Sink(), 30, q);
    hub.Activate(key, {Member("a", 3, 1), Member("b", 4, 2)}, 4);
    // "a" unchanged, "b" gone, "c" new.
    hub.Resync(kMembers, {Member("a", 3, 1), Member("c", 9, 3)}, 10);
    auto& frames = sinks[0]->frames;
    ASSERT_EQ(frames.size(), 3u); // first snapshot, then b removed, then c added
    auto last = cloud::ParseServerMessage(frames.back().Joined());
    ASSERT_TRUE(last.Ok());
    const auto& s = std::get<cloud::Snapshot>(*last);
    ASSERT_EQ(s.docs.size(), 2u);
    EXPECT_EQ(s.docs[0].path, kMembers + "/a");
    EXPECT_EQ(s.docs[1].path, kMembers + "/c");
    // Nothing more when it is run again on the same state.
    hub.Resync(kMembers, {Member("a", 3, 1), Member("c", 9, 3)}, 10);
    EXPECT_EQ(frames.size(), 3u);
}
