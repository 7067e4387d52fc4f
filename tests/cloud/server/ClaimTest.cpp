// The claim transaction: many players claiming one prize at once, and the access rules.

#include "ServerFixture.h"

#include <atomic>
#include <optional>
#include <thread>

using namespace cloudtest;
using cloud::Map;
using cloud::Value;
using nlohmann::json;

namespace {

// Failed is kept apart from Lost: it covers a room that cannot be read or does not exist, a
// refusal other than "aborted", and attempts that ran out. A player who found the prize taken is
// Lost, so a real error can never pass for an ordinary defeat.
enum class Outcome { Won, Lost, Failed };

// The game's claim: read the room, give up when the prize map is not empty, else commit the
// claim with the read version as precondition; run again on "aborted", at most 5 attempts, taking
// the state the refusal names instead of reading again. `gets` counts the reads sent.
Outcome Claim(WsClient& c, const std::string& code, const std::string& prize, const std::string& name,
              int* gets = nullptr) {
    std::optional<cloud::Document> refusedBy;
    // One pass sends at most one commit. The bound matters when other writes keep moving the
    // room's version: the claim then ends as Failed instead of looping for ever.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // On the first pass refusedBy is empty and a Get is sent. After a refusal that named the
        // room, the state it carried is copied here instead and nothing goes over the wire.
        cloud::Result<cloud::Document> read =
            refusedBy ? cloud::Result<cloud::Document>(*refusedBy) : cloud::ReplyDocument(c.Get("salas/" + code));
        // A pass fed from a refusal is not counted, so a player refused once who then sees the
        // winner in that refusal ends with 1, not 2.
        if (!refusedBy && gets)
            ++*gets;
        // A refused state serves one pass. If it stayed set and the next refusal named nothing
        // usable, the loop would send the same old version again instead of reading afresh.
        refusedBy.reset();
        if (!read || !read->exists)
            return Outcome::Failed;
        // A prize that is absent, is no map, or is an empty map counts as free here; a map with
        // something in it means somebody holds it.
        auto it = read->fields.find("premio_" + prize);
        if (it != read->fields.end() && it->second.IsMap() && !it->second.AsMap().empty())
            return Outcome::Lost;
        Map claim{{"usuarioId", c.Uid()}, {"usuarioNombre", name}};
        // The version ties the write to the state judged above. If two players both read version 3
        // and one commits, the other's precondition still says 3, so it is refused with "aborted"
        // rather than overwriting the winner.
        json commit{{"op", "commit"},
                    {"preconditions", json::array({{{"path", "salas/" + code}, {"version", read->version}}})},
                    {"writes", json::array({{{"kind", "update"},
                                             {"path", "salas/" + code},
                                             {"fields", cloud::MapToJson(Map{{"premio_" + prize, claim}})}}})}};
        auto r = c.Call(commit);
        if (!r.error)
            return Outcome::Won;
        // "aborted" means the room moved since it was read, which a new pass can cure. Another
        // code, such as a rule refusal, would not change by trying again, so it ends the claim.
        if (r.error->code != "aborted")
            return Outcome::Failed;
        // The commit had one precondition, so a usable refusal names exactly this room. With no
        // state, several, or another path, refusedBy stays empty and the next pass sends a Get.
        if (auto states = cloud::RefusedCurrent(r); states.size() == 1 && states[0].path == "salas/" + code)
            refusedBy = states[0];
    }
    // Reached when five commits in a row were refused with "aborted".
    return Outcome::Failed;
}

} // namespace

class ClaimTest : public ServerTest {};

// The room and its members are written one after another, then eight threads claim the same prize
// together. One commit can match the version it read; the others must learn of the winner from
// their refusal or from their first read. The expected tally is one Won, seven Lost, no Failed and
// one read per player.
TEST_P(ClaimTest, EightSimultaneousClaimsHaveExactlyOneWinner) {
    auto host = Player();
    std::string code = NewCode();
    ASSERT_FALSE(host->Set("salas/" + code, RoomFields(code, host->Uid())).error);
    constexpr int kPlayers = 8;
    std::vector<std::unique_ptr<WsClient>> players;
    for (int i = 0; i < kPlayers; ++i) {
        players.push_back(Player());
        auto& p = players.back();
        // Membership must be in place before the race, because a claim by a non-member is refused
        // by rule salas.claim and would come out as Failed.
        ASSERT_FALSE(
            p->Set("salas/" + code + "/usuarios/" + p->Uid(), MemberFields(p->Uid(), "p" + std::to_string(i), i))
                .error);
    }
    // Both vectors get their full size before a thread starts, so each thread writes its own
    // element without a lock and no element moves.
    std::vector<Outcome> outcomes(kPlayers);
    std::vector<int> gets(kPlayers, 0);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kPlayers; ++i) {
        // The index is captured by value because the loop changes it while threads run. The rest
        // is captured by reference and outlives the threads, which are joined below.
        threads.emplace_back([&, i] {
            ready.fetch_add(1);
            // A starting gate: nobody claims until all eight threads have counted themselves in.
            // Without it the first could win before the last exists, and the late ones would just
            // read a taken prize without racing.
            while (ready.load() < kPlayers)
                std::this_thread::yield();
            outcomes[i] = Claim(*players[i], code, "line", "p" + std::to_string(i), &gets[i]);
        });
    }
    // Joining comes before the tally, as it is what makes the threads' writes to outcomes and gets
    // visible here.
    for (auto& t : threads)
        t.join();
    int winners = 0, failed = 0;
    std::string winnerId;
    for (int i = 0; i < kPlayers; ++i) {
        if (outcomes[i] == Outcome::Won) {
            ++winners;
            winnerId = players[i]->Uid();
        }
        // Counting winners alone would accept one win and seven errors.
        if (outcomes[i] == Outcome::Failed)
            ++failed;
    }
    EXPECT_EQ(winners, 1);
    EXPECT_EQ(failed, 0);
    // A loser's refusal carries the winner's state (also inside one group commit): no second read.
    for (int i = 0; i < kPlayers; ++i)
        EXPECT_EQ(gets[i], 1) << "player " << i;
    // Each player reads over its own connection, so winner and losers must all be shown the same
    // holder.
    for (auto& p : players) {
        auto room = cloud::ReplyDocument(p->Get("salas/" + code));
        ASSERT_TRUE(room.Ok());
        const auto& claim = room->fields.at("premio_line").AsMap();
        EXPECT_EQ(claim.at("usuarioId"), Value(winnerId));
    }
}

TEST_P(ClaimTest, ReadOnlyTransactionCommitsNothing) {
    auto host = Player();
    std::string code = NewCode();
    ASSERT_FALSE(host->Set("salas/" + code, RoomFields(code, host->Uid())).error);
    auto before = cloud::ReplyDocument(host->Get("salas/" + code));
    ASSERT_TRUE(before.Ok());
    // The precondition holds and the write list is empty, so the commit must succeed as a pure
    // check of the version.
    auto r =
        host->Call(json{{"op", "commit"},
                        {"preconditions", json::array({{{"path", "salas/" + code}, {"version", before->version}}})},
                        {"writes", json::array()}});
    EXPECT_FALSE(r.error);
    // An unchanged version shows that an empty commit does not count as a write to the document it
    // names.
    EXPECT_EQ(cloud::ReplyDocument(host->Get("salas/" + code))->version, before->version);
}

TEST_P(ClaimTest, StalePreconditionAbortsAndWritesNothing) {
    auto host = Player();
    std::string code = NewCode();
    ASSERT_FALSE(host->Set("salas/" + code, RoomFields(code, host->Uid())).error);
    auto before = cloud::ReplyDocument(host->Get("salas/" + code));
    // This moves the room past `before`, which makes the precondition below stale. It has to leave
    // the room's other fields in place, since iniciado is read back at the end.
    ASSERT_FALSE(host->Set("salas/" + code, Map{{"numeros_salidos", cloud::Array{5}}}).error);
    // The second write goes to a document that has no precondition of its own. It must be held
    // back all the same, because a commit applies as a whole or not at all.
    auto r = host->Call(json{
        {"op", "commit"},
        {"preconditions", json::array({{{"path", "salas/" + code}, {"version", before->version}}})},
        {"writes",
         json::array(
             {{{"kind", "update"}, {"path", "salas/" + code}, {"fields", cloud::MapToJson(Map{{"iniciado", true}})}},
              {{"kind", "set"}, {"path", "ranking/" + host->Uid()}, {"fields", cloud::MapToJson(Map{{"exp", 1}})}}})}});
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->code, "aborted");
    EXPECT_EQ(cloud::ReplyDocument(host->Get("salas/" + code))->fields.at("iniciado"), Value(false));
    // The ranking document did not exist before, so its presence here would mean that half of the
    // commit was applied.
    EXPECT_FALSE(cloud::ReplyDocument(host->Get("ranking/" + host->Uid()))->exists);
}

// Two versions of the room are kept: `before` is stale and makes a precondition fail, `now` is
// current and makes one hold. Each case sends the same write under different preconditions and
// compares the states in the refusal with those expected.
TEST_P(ClaimTest, ARefusedCommitNamesTheStateOfEveryDocumentThatRefusedIt) {
    auto host = Player();
    std::string code = NewCode();
    const std::string room = "salas/" + code, rank = "ranking/" + host->Uid();
    ASSERT_FALSE(host->Set(room, RoomFields(code, host->Uid())).error);
    auto before = cloud::ReplyDocument(host->Get(room));
    ASSERT_TRUE(before.Ok());
    ASSERT_FALSE(host->Set(room, Map{{"numeros_salidos", cloud::Array{5}}}).error);
    auto now = cloud::ReplyDocument(host->Get(room));
    ASSERT_TRUE(now.Ok());
    // Nothing in this test writes the ranking document, so asking for it to exist fails.
    const json ranking = json{{"path", rank}, {"exists", true}};
    struct Case {
        const char* name;
        json preconditions;
        std::vector<std::string> failing; ///< the paths the answer names
    };
    // Expected paths stand in the order of the preconditions and are matched as prefixes. In the
    // last case the room holds at now->version and is not named; the ranking is missing, and so is
    // the freshly coded room asked for at version 3. Its code is not known in advance, hence the
    // bare "salas/".
    const std::vector<Case> cases = {
        {"stale version", json::array({{{"path", room}, {"version", before->version}}}), {room}},
        {"absent expected", json::array({{{"path", room}, {"exists", false}}}), {room}},
        {"present expected", json::array({ranking}), {rank}},
        {"two failing, one holding",
         json::array(
             {{{"path", room}, {"version", now->version}}, ranking, {{"path", "salas/" + NewCode()}, {"version", 3}}}),
         {rank, "salas/"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = host->Call(json{{"op", "commit"},
                                 {"preconditions", c.preconditions},
                                 {"writes", json::array({{{"kind", "update"},
                                                          {"path", room},
                                                          {"fields", cloud::MapToJson(Map{{"iniciado", true}})}}})}});
        ASSERT_TRUE(r.error);
        EXPECT_EQ(r.error->code, "aborted");
        auto states = cloud::RefusedCurrent(r);
        // This must stop the test on a mismatch, because the loop below uses the same index for
        // c.failing.
        ASSERT_EQ(states.size(), c.failing.size());
        for (std::size_t i = 0; i < states.size(); ++i) {
            EXPECT_EQ(states[i].path.rfind(c.failing[i], 0), 0u) << states[i].path;
            if (states[i].path == room) {
                // A named document that exists comes with its full current state, which is what
                // lets Claim try again without a read.
                EXPECT_TRUE(states[i].exists);
                EXPECT_EQ(states[i].version, now->version);
                EXPECT_EQ(states[i].fields, now->fields);
            } else {
                // A missing document is named too, as absent at version 0.
                EXPECT_FALSE(states[i].exists);
                EXPECT_EQ(states[i].version, 0);
            }
        }
    }
    EXPECT_EQ(cloud::ReplyDocument(host->Get(room))->version, now->version) << "nothing was written";
}

// Every refusal names its rule and stores nothing.
struct Refusal {
    const char* name;
    const char* rule; ///< expected text in the message (or the error code for bad paths)
    // Performs the forbidden request and returns its reply. The host created the room, the guest
    // has a member document in it, and the other player is signed in but has none.
    std::function<cloud::Reply(WsClient& host, WsClient& guest, WsClient& other, const std::string& code)> act;
    std::function<std::string(WsClient& host, WsClient& guest, const std::string& code)>
        checkPath; ///< document that must be unchanged
};

class RuleRefusalTest : public ServerTest {};

// For each row, fresh players and a fresh room are set up, one watched document is read, the
// forbidden request is sent, and the document is read again. The refusal must contain the expected
// text and the document must be as it was.
TEST_P(RuleRefusalTest, EveryRefusalNamesItsRuleAndStoresNothing) {
    const std::vector<Refusal> cases = {
        {"another player's member document", "rule usuarios.write",
         [](WsClient&, WsClient& guest, WsClient& other, const std::string& code) {
             return other.Set("salas/" + code + "/usuarios/" + guest.Uid(), Map{{"ready", true}});
         },
         [](WsClient&, WsClient& guest, const std::string& code) {
             return "salas/" + code + "/usuarios/" + guest.Uid();
         }},
        {"member document naming someone else", "rule usuarios.write",
         [](WsClient& host, WsClient&, WsClient& other, const std::string& code) {
             // The path is the player's own, but the fields carry the host's id: owning the path
             // is not enough.
             return other.Set("salas/" + code + "/usuarios/" + other.Uid(), MemberFields(host.Uid(), "fake", 1));
         },
         [](WsClient&, WsClient&, const std::string& code) { return "salas/" + code; }},
        {"another creator's room", "rule salas.update",
         [](WsClient&, WsClient& guest, WsClient&, const std::string& code) {
             // Being a member does not help here; the same write by the creator succeeds in the
             // test further down.
             return guest.Set("salas/" + code, Map{{"iniciado", true}});
         },
         [](WsClient&, WsClient&, const std::string& code) { return "salas/" + code; }},
        {"deleting another creator's room", "rule salas.delete",
         [](WsClient&, WsClient& guest, WsClient&, const std::string& code) { return guest.Delete("salas/" + code); },
         [](WsClient&, WsClient&, const std::string& code) { return "salas/" + code; }},
        {"room created for someone else", "rule salas.create",
         [](WsClient& host, WsClient&, WsClient& other, const std::string&) {
             // A new code is needed to reach the create rule. With an existing code the write
             // would be judged as an update, as in the next case.
             std::string fresh = NewCode();
             return other.Set("salas/" + fresh, RoomFields(fresh, host.Uid()));
         },
         [](WsClient&, WsClient&, const std::string& code) { return "salas/" + code; }},
        {"taking over an existing room", "rule salas.update",
         [](WsClient&, WsClient&, WsClient& other, const std::string& code) {
             // Naming oneself as creator in the new fields gains nothing, since the room already
             // belongs to the host.
             return other.Set("salas/" + code, RoomFields(code, other.Uid()));
         },
         [](WsClient&, WsClient&, const std::string& code) { return "salas/" + code; }},
        {"overwriting a taken prize", "rule salas.claim",
         [](WsClient&, WsClient& guest, WsClient&, const std::string& code) {
             // The guest is a member and claims in its own name. What refuses it is the holder the
             // setup put into premio_column.
             return guest.Update("salas/" + code,
                                 Map{{"premio_column", Map{{"usuarioId", guest.Uid()}, {"usuarioNombre", "g"}}}});
         },
         [](WsClient&, WsClient&, const std::string& code) { return "salas/" + code; }},
        {"a claim in someone else's name", "rule salas.claim",
         [](WsClient& host, WsClient& guest, WsClient&, const std::string& code) {
             // The prize is empty and the guest is a member, so the foreign id alone makes this
             // fail.
             return guest.Update("salas/" + code,
                                 Map{{"premio_line", Map{{"usuarioId", host.Uid()}, {"usuarioNombre", "h"}}}});
         },
         [](WsClient&, WsClient&, const std::string& code) { return "salas/" + code; }},
        {"a claim by a non-member", "rule salas.claim",
         [](WsClient&, WsClient&, WsClient& other, const std::string& code) {
             // Own id and an empty prize, but no member document.
             return other.Update("salas/" + code,
                                 Map{{"premio_line", Map{{"usuarioId", other.Uid()}, {"usuarioNombre", "o"}}}});
         },
         [](WsClient&, WsClient&, const std::string& code) { return "salas/" + code; }},
        {"two prize fields at once", "rule salas.update",
         [](WsClient&, WsClient& guest, WsClient&, const std::string& code) {
             // Either claim alone has the allowed form. Together they no longer pass as a claim,
             // so the refusal names the update rule.
             Map claim{{"usuarioId", guest.Uid()}, {"usuarioNombre", "g"}};
             return guest.Update("salas/" + code, Map{{"premio_line", claim}, {"premio_bingo", claim}});
         },
         [](WsClient&, WsClient&, const std::string& code) { return "salas/" + code; }},
        {"another player's ranking", "rule ranking.write",
         [](WsClient& host, WsClient&, WsClient& other, const std::string&) {
             return other.Set("ranking/" + host.Uid(), Map{{"exp", 999999}});
         },
         [](WsClient& host, WsClient&, const std::string&) { return "ranking/" + host.Uid(); }},
        {"unknown collection", "rule collection.unknown",
         [](WsClient&, WsClient&, WsClient& other, const std::string&) {
             return other.Set("secret/x", Map{{"a", 1}});
         },
         [](WsClient&, WsClient&, const std::string& code) { return "salas/" + code; }},
        {"an id holding a slash", "invalid-argument",
         [](WsClient&, WsClient&, WsClient& other, const std::string& code) {
             // The path is malformed, so the refusal is recognised by its error code and no rule
             // name is expected.
             return other.Set("salas/" + code + "/usuarios/a/b", Map{{"a", 1}});
         },
         [](WsClient&, WsClient&, const std::string& code) { return "salas/" + code; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // New players and a new room for each case keep one case's writes from deciding the next.
        auto host = Player();
        auto guest = Player();
        auto other = Player();
        std::string code = NewCode();
        ASSERT_FALSE(host->Set("salas/" + code, RoomFields(code, host->Uid())).error);
        // Fills one prize for the case that overwrites it; premio_line and premio_bingo stay free
        // for the others.
        ASSERT_FALSE(host->Update("salas/" + code,
                                  Map{{"premio_column", Map{{"usuarioId", host->Uid()}, {"usuarioNombre", "h"}}}})
                         .error);
        ASSERT_FALSE(
            guest->Set("salas/" + code + "/usuarios/" + guest->Uid(), MemberFields(guest->Uid(), "g", 1)).error);
        ASSERT_FALSE(host->Set("ranking/" + host->Uid(), Map{{"exp", 5}}).error);
        std::string watched = c.checkPath(*host, *guest, code);
        auto before = cloud::ReplyDocument(host->Get(watched));
        ASSERT_TRUE(before.Ok());

        auto r = c.act(*host, *guest, *other, code);
        ASSERT_TRUE(r.error) << "was allowed";
        // Rule names are in the message and "invalid-argument" is the code, so both are joined and
        // searched at once.
        std::string text = r.error->code + " " + r.error->message;
        EXPECT_NE(text.find(c.rule), std::string::npos) << text;

        auto after = cloud::ReplyDocument(host->Get(watched));
        ASSERT_TRUE(after.Ok());
        // The version would also give away a write that stored the same values again, which
        // comparing fields cannot show.
        EXPECT_EQ(after->version, before->version);
        EXPECT_EQ(after->fields, before->fields);
    }
}

// The counterpart of the refusals: the same kinds of request succeed when the right player sends
// them. Order matters, as the guest must claim while its member document still exists, and it
// leaves before the host deletes the room.
TEST_P(RuleRefusalTest, MemberMayClaimAnEmptyPrizeAndCreatorMayStartTheRoom) {
    auto host = Player();
    auto guest = Player();
    std::string code = NewCode();
    ASSERT_FALSE(host->Set("salas/" + code, RoomFields(code, host->Uid())).error);
    ASSERT_FALSE(guest->Set("salas/" + code + "/usuarios/" + guest->Uid(), MemberFields(guest->Uid(), "g", 1)).error);
    EXPECT_FALSE(host->Set("salas/" + code, Map{{"iniciado", true}}).error);
    auto claim =
        guest->Update("salas/" + code, Map{{"premio_line", Map{{"usuarioId", guest->Uid()}, {"usuarioNombre", "g"}}}});
    EXPECT_FALSE(claim.error) << (claim.error ? claim.error->message : "");
    EXPECT_FALSE(guest->Delete("salas/" + code + "/usuarios/" + guest->Uid()).error);
    EXPECT_FALSE(host->Delete("salas/" + code).error);
}

// Both suites need their own line here, or their tests would not run against the two backends.
INSTANTIATE_TEST_SUITE_P(Backends, ClaimTest, ::testing::Values("sqlite", "postgresql"), BackendName);
INSTANTIATE_TEST_SUITE_P(Backends, RuleRefusalTest, ::testing::Values("sqlite", "postgresql"), BackendName);
