// A commit planned ahead against the shared parsed states: its result stands only while every
// document it read still has the version read, whoever wrote meanwhile.

#include "cloud/server/PlanAhead.h"
#include "ServerFixture.h"
#include "cloud/server/ParsedDocuments.h"
#include "cloud/server/Store.h"

using namespace cloudtest;
using cloud::Map;

namespace {

class PlanAheadTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        const std::string url = TestStoreUrl(GetParam(), dir);
        if (url.empty())
            GTEST_SKIP() << "BINGO_TEST_PG is not set: no PostgreSQL for this run";
        // The node's own connection with its cache, and another writer on the same database.
        auto a = cloud::OpenStore(url);
        ASSERT_TRUE(a.Ok()) << a.Err().message;
        node = std::move(a).Value();
        node->ShareCache(cache);
        auto b = cloud::OpenStore(url);
        ASSERT_TRUE(b.Ok()) << b.Err().message;
        other = std::move(b).Value();
        path = "salas/" + NewCode();
    }
    void TearDown() override {
        node.reset();
        other.reset();
        std::error_code ec;
        if (!dir.empty())
            std::filesystem::remove_all(dir, ec);
    }

    static cloud::TxnBody Put(const std::string& path, Map fields) {
        return [path, fields](cloud::TxnReader& reader) -> cloud::Result<std::vector<cloud::FinalWrite>> {
            if (auto d = reader.Get(path); !d)
                return d.Err();
            return std::vector<cloud::FinalWrite>{{path, fields}};
        };
    }
    // Adds one to "n" of a document that must be at `version` (else refused as a claim's loser
    // is), counting its runs.
    cloud::TxnBody Increment(std::int64_t version) {
        return [this, version](cloud::TxnReader& reader) -> cloud::Result<std::vector<cloud::FinalWrite>> {
            ++runs;
            auto d = reader.Get(path);
            if (!d)
                return d.Err();
            if (!d->exists || d->version != version)
                return cloud::MakeError("aborted", "precondition failed on '" + path + "'");
            Map next = d->fields;
            next["n"] = next["n"].AsInt() + 1;
            return std::vector<cloud::FinalWrite>{{path, next}};
        };
    }
    std::int64_t Stored(const char* field) {
        auto d = other->Get(path);
        EXPECT_TRUE(d.Ok() && d->exists);
        return d.Ok() && d->exists ? d->fields.at(field).AsInt() : -1;
    }

    std::filesystem::path dir;
    std::shared_ptr<cloud::ParsedDocuments> cache = std::make_shared<cloud::ParsedDocuments>();
    std::unique_ptr<cloud::Store> node, other;
    std::string path;
    int runs = 0;
};

TEST_P(PlanAheadTest, APlanStandsWhileWhatItReadIsCurrentAndIsMadeAgainOnceItMoved) {
    struct Case {
        const char* name;
        bool writeMeanwhile; ///< another connection writes the document between plan and commit
        int runs;            ///< of the body: once ahead, once more when the plan is stale
        std::int64_t n;      ///< the stored counter afterwards (the stale increment is refused)
    };
    const std::vector<Case> cases = {{"current", false, 1, 1}, {"moved by another writer", true, 2, 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        path = "salas/" + NewCode();
        runs = 0;
        auto first = node->Transact(Put(path, Map{{"n", 0}}));
        ASSERT_TRUE(first.Ok()) << first.Err().message;
        const std::int64_t version = first->front().seq;
        // Planned without asking the store: the node holds what it committed.
        auto body = cloud::PlanAhead(Increment(version), *cache);
        ASSERT_EQ(runs, 1);
        if (c.writeMeanwhile) {
            ASSERT_TRUE(other->Transact(Put(path, Map{{"n", 10}})).Ok());
        }
        auto r = node->Transact(body);
        EXPECT_EQ(runs, c.runs);
        EXPECT_EQ(Stored("n"), c.n);
        if (c.writeMeanwhile) {
            ASSERT_FALSE(r.Ok()) << "the stale plan's write got through";
            EXPECT_EQ(r.Err().code, "aborted");
        } else {
            ASSERT_TRUE(r.Ok()) << r.Err().message;
            ASSERT_EQ(r->size(), 1u);
            ASSERT_TRUE(r->front().fieldsText);
            EXPECT_EQ(*r->front().fieldsText, cloud::MapToText(Map{{"n", 1}})) << "the planned text was written";
        }
    }
}

TEST_P(PlanAheadTest, ARefusalPlannedAheadIsAnsweredWhileTheStateThatRefusedItIsCurrent) {
    auto first = node->Transact(Put(path, Map{{"n", 0}}));
    ASSERT_TRUE(first.Ok());
    auto body = cloud::PlanAhead(Increment(first->front().seq - 1), *cache); // a loser's stale version
    auto r = node->Transact(body);
    ASSERT_FALSE(r.Ok());
    EXPECT_EQ(r.Err().code, "aborted");
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(Stored("n"), 0);
}

TEST_P(PlanAheadTest, WhatTheCacheCannotAnswerIsPlannedOnlyInTheTransaction) {
    // Nothing held for the document (written by another connection), or a body that counts: the
    // try ahead stops at that read and the body runs again in the transaction.
    ASSERT_TRUE(other->Transact(Put(path, Map{{"n", 0}})).Ok());
    const std::int64_t version = other->Get(path)->version;
    auto notHeld = cloud::PlanAhead(Increment(version), *cache);
    int counts = 0;
    auto counting = cloud::PlanAhead(
        [&](cloud::TxnReader& reader) -> cloud::Result<std::vector<cloud::FinalWrite>> {
            auto n = reader.Count("salas");
            if (!n)
                return n.Err();
            ++counts;
            return std::vector<cloud::FinalWrite>{};
        },
        *cache);
    EXPECT_EQ(counts, 0);
    ASSERT_TRUE(node->Transact(notHeld).Ok());
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(Stored("n"), 1);
    ASSERT_TRUE(node->Transact(counting).Ok());
    EXPECT_EQ(counts, 1);
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Backends, PlanAheadTest, ::testing::Values("sqlite", "postgresql"), BackendName);
