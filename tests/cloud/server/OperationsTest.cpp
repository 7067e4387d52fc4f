// Events, push messages, bounds and bad input.

#include "ServerFixture.h"

#include "cloud/server/Store.h"

using namespace cloudtest;
using cloud::Map;
using nlohmann::json;

// Tests here run a server through the fixture and talk to it as a client would; where a reply
// can't show the outcome, they look in the server's database.
class OperationsTest : public ServerTest {
protected:
    // Opens a second store on the database that the running server resolves from the same options,
    // so a test can read rows or add them without going through the server. A failed open is
    // recorded and gives null, which is why callers assert the pointer before using it.
    std::unique_ptr<cloud::Store> OpenSameStore() {
        auto s = cloud::OpenStore(cloud::ResolveDbUrl(options));
        EXPECT_TRUE(s.Ok());
        return s.Ok() ? std::move(s).Value() : nullptr;
    }
};

TEST_P(OperationsTest, EventsAreStoredWithPlayerAndTime) {
    auto p = Player();
    // The random suffix keeps the later listing to this run's events, even in a database that
    // other tests share.
    std::string name = "start_game_" + NewCode();
    auto r = p->Call(json{
        {"op", "event"},
        {"kind", "analytics"},
        {"name", name},
        {"params", cloud::MapToJson(Map{{"cards_number_start", "4"}, {"replay", std::int64_t{2}}, {"ratio", 0.5}})}});
    ASSERT_FALSE(r.error) << r.error->message;
    ASSERT_FALSE(
        p->Call(json{{"op", "event"}, {"kind", "attribution"}, {"name", name}, {"params", json::object()}}).error);
    auto bad = p->Call(json{{"op", "event"}, {"kind", "other"}, {"name", name}});
    ASSERT_TRUE(bad.error);

    auto store = OpenSameStore();
    ASSERT_TRUE(store);
    auto events = store->ListEvents(name, std::nullopt, 100);
    ASSERT_TRUE(events.Ok());
    // Two, not three: the event of kind "other" was refused and left no row behind.
    ASSERT_EQ(events->size(), 2u);
    EXPECT_EQ((*events)[0].uid, p->Uid());
    EXPECT_EQ((*events)[0].kind, "analytics");
    // The parameters are stored in the typed encoding, so "replay" comes back as the integer 2 and
    // not as a double or text.
    auto params = cloud::MapFromJson(json::parse((*events)[0].paramsJson));
    ASSERT_TRUE(params.Ok());
    EXPECT_EQ(params->at("replay"), cloud::Value(std::int64_t{2}));
    EXPECT_GT((*events)[0].timeMicros, 0);
    // Starting one microsecond after the second event leaves nothing to list, which shows that the
    // time argument is a lower bound.
    auto later = store->ListEvents(name, (*events)[1].timeMicros + 1, 100);
    ASSERT_TRUE(later.Ok());
    EXPECT_TRUE(later->empty());
}

TEST_P(OperationsTest, PushReachesAConnectedDeviceAndWaitsForAnAbsentOne) {
    auto p = Player();
    std::string token = "install-" + NewCode();
    ASSERT_FALSE(p->Call(json{{"op", "pushRegister"}, {"token", token}}).error);
    auto store = OpenSameStore();
    ASSERT_TRUE(store);
    // The message goes in through the test's own store, so the server has to find it in the
    // database; no request announces it.
    ASSERT_TRUE(store->EnqueuePush(token, "hola", 1).Ok());
    auto live = p->NextPush();
    ASSERT_TRUE(live);
    EXPECT_EQ(live->text, "hola");
    EXPECT_EQ(live->token, token);
    // Acknowledged before the client goes away, so that the first push after the next registration
    // can be expected to be "later" and not "hola" again.
    ASSERT_FALSE(p->Call(json{{"op", "pushAck"}, {"token", token}, {"msgId", live->msgId}}).error);

    // Sent while the device is away: delivered at its next registration, once acknowledged gone.
    p.reset();
    ASSERT_TRUE(store->EnqueuePush(token, "later", 2).Ok());
    // A new client registers the same token: the waiting message follows the token, not the
    // connection that held it before.
    auto q = Player();
    ASSERT_FALSE(q->Call(json{{"op", "pushRegister"}, {"token", token}}).error);
    auto queued = q->NextPush();
    ASSERT_TRUE(queued);
    EXPECT_EQ(queued->text, "later");
    ASSERT_FALSE(q->Call(json{{"op", "pushAck"}, {"token", token}, {"msgId", queued->msgId}}).error);
    // Read from the store after the reply to the acknowledgement, so the message must be gone by
    // the time the client is answered.
    auto pending = store->PendingPush(token, 0);
    ASSERT_TRUE(pending.Ok());
    EXPECT_TRUE(pending->empty());

    // This client never registered the token. It is refused even though the message is already
    // gone, so the answer to a stranger is a denial and not a success with nothing to do.
    auto stranger = Player();
    auto ack = stranger->Call(json{{"op", "pushAck"}, {"token", token}, {"msgId", queued->msgId}});
    ASSERT_TRUE(ack.error);
    EXPECT_EQ(ack.error->code, "permission-denied");
}

TEST_P(OperationsTest, BoundsGiveClearErrors) {
    auto p = Player();
    std::string path = "ranking/" + p->Uid();
    struct Case {
        const char* name;
        Map fields;
    };
    Map manyFields;
    for (int i = 0; i < 300; ++i)
        manyFields["f" + std::to_string(i)] = i;
    const std::vector<Case> cases = {
        {"document over 64 KiB", Map{{"big", std::string(70 * 1024, 'x')}}},
        {"too many fields", manyFields},
        {"array too long", Map{{"a", cloud::Array(1001, cloud::Value(1))}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = p->Set(path, c.fields);
        ASSERT_TRUE(r.error);
        EXPECT_EQ(r.error->code, "resource-exhausted");
    }
    // None of the three refused writes may leave a trace, not even an empty document.
    EXPECT_FALSE(cloud::ReplyDocument(p->Get(path))->exists);
    // Just under the bounds is fine.
    EXPECT_FALSE(p->Set(path, Map{{"a", cloud::Array(1000, cloud::Value(1))}}).error);
}

TEST_P(OperationsTest, MalformedFramesGetErrorsAndTheSessionGoesOn) {
    auto p = Player();
    const std::vector<std::pair<std::string, std::string>> frames = {
        {"{not json", "invalid-argument"},
        {"[1,2,3]", "invalid-argument"},
        {R"({"id":5})", "invalid-argument"},
        {R"({"id":6,"op":"teleport"})", "unimplemented"},
        {R"({"id":7,"op":"set","path":"ranking","fields":{}})", "invalid-argument"},
        {R"({"id":8,"op":"set","path":"ranking/x","fields":{"a":{"int":"12x"}}})", "invalid-argument"},
        {R"({"id":9,"op":"set","path":"ranking/x","fields":{"a":{"double":"nan"}}})", "invalid-argument"},
        {R"({"id":10,"op":"set","path":"ranking/x","fields":{"a":5}})", "invalid-argument"},
        {R"({"id":11,"op":"query","query":{"collection":"salas","where":[{"field":"a","op":"<","value":{"int":"1"}}]}})",
         "invalid-argument"},
        {R"({"id":12,"op":"commit","writes":"no"})", "invalid-argument"},
        {R"({"id":13,"op":"listen","target":{}})", "invalid-argument"},
        {R"({"id":"x","op":"ping"})", "invalid-argument"},
    };
    // One frame is sent and one reply read before the next, so replies are matched by order; this
    // also works for frames that carry no usable id.
    for (const auto& [frame, code] : frames) {
        SCOPED_TRACE(frame);
        p->SendRaw(frame);
        auto m = p->Read();
        ASSERT_TRUE(m);
        auto* reply = std::get_if<cloud::Reply>(&*m);
        ASSERT_TRUE(reply);
        ASSERT_TRUE(reply->error);
        EXPECT_EQ(reply->error->code, code);
    }
    EXPECT_FALSE(p->Call(json{{"op", "ping"}}).error);
}

TEST_P(OperationsTest, OversizedFrameIsRefusedWithAnError) {
    auto p = Player();
    // The padding alone is 1,048,586 bytes, ten more than 1 MiB. The connection must outlive the
    // refusal, as the ping at the end checks.
    std::string frame = R"({"id":1,"op":"ping","pad":")" + std::string((1u << 20) + 10, 'x') + "\"}";
    p->SendRaw(frame);
    auto m = p->Read();
    ASSERT_TRUE(m);
    auto* reply = std::get_if<cloud::Reply>(&*m);
    ASSERT_TRUE(reply && reply->error);
    EXPECT_EQ(reply->error->code, "resource-exhausted");
    EXPECT_FALSE(p->Call(json{{"op", "ping"}}).error);
}

class RateLimitTest : public ServerTest {
    void Configure(cloud::ServerOptions& o) override {
        // One token in 1000 seconds: practically nothing is refilled during the test, so the burst
        // of 5 is all a client gets.
        o.requestsPerSecond = 0.001;
        o.requestBurst = 5;
    }
};

TEST_P(RateLimitTest, RequestsBeyondTheRateAreRefused) {
    auto p = Player(); // the auth request takes one token
    int refused = 0;
    for (int i = 0; i < 10; ++i) {
        auto r = p->Call(json{{"op", "ping"}});
        if (r.error && r.error->code == "resource-exhausted")
            ++refused;
    }
    // Of 5 tokens the sign-in takes 1, so 4 pings pass and 10 - 4 = 6 are refused.
    EXPECT_EQ(refused, 6);
}

INSTANTIATE_TEST_SUITE_P(Backends, OperationsTest, ::testing::Values("sqlite", "postgresql"), BackendName);
INSTANTIATE_TEST_SUITE_P(Backends, RateLimitTest, ::testing::Values("sqlite"), BackendName);
