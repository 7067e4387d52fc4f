// The storage connections keep parsed documents (ParsedDocuments); what a transaction reads must
// stay exactly what is stored, whatever another connection or a rolled-back body did.

#include "ServerFixture.h"
#include "cloud/server/ParsedDocuments.h"
#include "cloud/server/Store.h"

using namespace cloudtest;
using cloud::Map;

namespace {

Map Fields(int n) { return Map{{"n", n}}; }

class StoreCacheTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        url = TestStoreUrl(GetParam(), dir);
        if (url.empty())
            GTEST_SKIP() << "BINGO_TEST_PG is not set: no PostgreSQL for this run";
        // Two connections on one database: two nodes, or a node and an operator command.
        auto a = cloud::OpenStore(url);
        ASSERT_TRUE(a.Ok()) << a.Err().message;
        first = std::move(a).Value();
        auto b = cloud::OpenStore(url);
        ASSERT_TRUE(b.Ok()) << b.Err().message;
        second = std::move(b).Value();
        path = "salas/" + NewCode();
    }
    void TearDown() override {
        first.reset();
        second.reset();
        std::error_code ec;
        if (!dir.empty())
            std::filesystem::remove_all(dir, ec);
    }

    // Bodies read what they write first, as every planned commit does (PostgreSQL locks the row then).
    static cloud::TxnBody Write(const std::string& path, std::optional<Map> fields) {
        return [path, fields](cloud::TxnReader& reader) -> cloud::Result<std::vector<cloud::FinalWrite>> {
            if (auto d = reader.Get(path); !d)
                return d.Err();
            return std::vector<cloud::FinalWrite>{{path, fields}};
        };
    }
    // Writes the document, then fails on a second write: the body's savepoint is rolled back.
    static cloud::TxnBody WriteThenFail(const std::string& path) {
        return [path](cloud::TxnReader& reader) -> cloud::Result<std::vector<cloud::FinalWrite>> {
            if (auto d = reader.Get(path); !d)
                return d.Err();
            return std::vector<cloud::FinalWrite>{{path, Fields(99)}, {"salas", Fields(0)}};
        };
    }
    // A body that reads `path` inside the transaction and keeps what it saw.
    static cloud::TxnBody Read(const std::string& path, cloud::Document& seen) {
        return [path, &seen](cloud::TxnReader& reader) -> cloud::Result<std::vector<cloud::FinalWrite>> {
            auto d = reader.Get(path);
            if (!d)
                return d.Err();
            seen = std::move(d).Value();
            return std::vector<cloud::FinalWrite>{};
        };
    }
    cloud::Document ReadInTransaction(cloud::Store& store) {
        cloud::Document seen;
        auto r = store.Transact(Read(path, seen));
        EXPECT_TRUE(r.Ok()) << r.Err().message;
        return seen;
    }

    std::string url, path;
    std::filesystem::path dir;
    std::unique_ptr<cloud::Store> first, second;
};

TEST_P(StoreCacheTest, AWriteThroughAnotherConnectionIsSeenByTheNextTransaction) {
    ASSERT_TRUE(first->Transact(Write(path, Fields(1))).Ok());
    ASSERT_EQ(ReadInTransaction(*first).fields, Fields(1)); // now held parsed by the first connection
    ASSERT_TRUE(second->Transact(Write(path, Fields(2))).Ok());
    auto seen = ReadInTransaction(*first);
    EXPECT_EQ(seen.fields, Fields(2));
    EXPECT_EQ(seen.version, second->Get(path)->version);
    ASSERT_TRUE(second->Transact(Write(path, std::nullopt)).Ok());
    EXPECT_FALSE(ReadInTransaction(*first).exists);
    EXPECT_FALSE(first->Get(path)->exists);
}

TEST_P(StoreCacheTest, LaterBodiesOfABatchSeeEarlierWritesAndNotRolledBackOnes) {
    ASSERT_TRUE(first->Transact(Write(path, Fields(1))).Ok());
    cloud::Document afterFailure, afterWrite;
    auto results = first->TransactBatch({Write(path, Fields(2)), WriteThenFail(path), Read(path, afterFailure),
                                         Write(path, Fields(3)), Read(path, afterWrite)});
    ASSERT_EQ(results.size(), 5u);
    EXPECT_TRUE(results[0].Ok());
    EXPECT_FALSE(results[1].Ok());
    EXPECT_EQ(afterFailure.fields, Fields(2));
    EXPECT_EQ(afterWrite.fields, Fields(3));
    EXPECT_EQ(ReadInTransaction(*second).fields, Fields(3));
}

TEST_P(StoreCacheTest, ABodyReadingWhatTheBatchWroteGetsItsVersionAndDeletions) {
    // A claim's precondition checks the version it reads against its own earlier read.
    ASSERT_TRUE(first->Transact(Write(path, Fields(1))).Ok());
    cloud::Document written, deleted, recreated;
    auto results = first->TransactBatch({Write(path, Fields(2)), Read(path, written), Write(path, std::nullopt),
                                         Read(path, deleted), Write(path, Fields(4)), Read(path, recreated)});
    ASSERT_EQ(results.size(), 6u);
    for (const auto& r : results)
        ASSERT_TRUE(r.Ok()) << r.Err().message;
    EXPECT_TRUE(written.exists);
    EXPECT_EQ(written.version, results[0]->front().seq);
    EXPECT_EQ(written.fields, Fields(2));
    EXPECT_FALSE(deleted.exists);
    EXPECT_TRUE(deleted.fields.empty());
    EXPECT_EQ(recreated.version, results[4]->front().seq);
    EXPECT_EQ(recreated.fields, Fields(4));
    auto stored = second->Get(path);
    ASSERT_TRUE(stored.Ok());
    EXPECT_EQ(stored->version, recreated.version);
}

TEST_P(StoreCacheTest, EachBodyOfAGroupTakesTheNextSequenceNumberAndTheStoreKeepsTheLast) {
    const std::string other = "salas/" + NewCode();
    auto results = first->TransactBatch(
        {Write(path, Fields(1)), WriteThenFail(path), Write(other, Fields(2)), Write(path, Fields(3))});
    ASSERT_EQ(results.size(), 4u);
    ASSERT_FALSE(results[1].Ok());
    std::vector<std::int64_t> seqs;
    for (std::size_t i : {0u, 2u, 3u}) {
        ASSERT_TRUE(results[i].Ok()) << results[i].Err().message;
        seqs.push_back(results[i]->front().seq);
    }
    EXPECT_LT(seqs[0], seqs[1]);
    EXPECT_LT(seqs[1], seqs[2]);
    EXPECT_EQ(second->Get(path)->version, seqs[2]);
    EXPECT_EQ(second->Get(other)->version, seqs[1]);
    auto current = second->CurrentSeq();
    ASSERT_TRUE(current.Ok());
    // PostgreSQL's sequence is shared with the other tests running at the same time.
    if (GetParam() == "sqlite")
        EXPECT_EQ(*current, seqs[2]) << "the group's last number was not stored";
    else
        EXPECT_GE(*current, seqs[2]);
    // The next writer, on another connection, goes on after it.
    auto next = second->Transact(Write(other, Fields(4)));
    ASSERT_TRUE(next.Ok());
    EXPECT_GT(next->front().seq, seqs[2]);
}

TEST_P(StoreCacheTest, ARolledBackWriteNeverStandsInForAnotherWriteOfTheSameVersion) {
    ASSERT_TRUE(first->Transact(Write(path, Fields(1))).Ok());
    // Rolled back: on SQLite its sequence number is free again.
    ASSERT_FALSE(first->Transact(WriteThenFail(path)).Ok());
    // Another connection takes that number for a write of its own to the same document.
    ASSERT_TRUE(second->Transact(Write(path, Fields(2))).Ok());
    EXPECT_EQ(ReadInTransaction(*first).fields, Fields(2));
    EXPECT_EQ(first->Get(path)->fields, Fields(2));
}

TEST_P(StoreCacheTest, ConnectionsSharingOneCacheSeeOnlyCommittedStates) {
    // As in the server: the committing connection and a reading one keep parsed states together.
    auto shared = std::make_shared<cloud::ParsedDocuments>();
    first->ShareCache(shared);
    second->ShareCache(shared);
    ASSERT_TRUE(first->Transact(Write(path, Fields(1))).Ok());
    std::optional<cloud::Document> readMeanwhile;
    auto readElsewhere = [&](cloud::TxnReader&) -> cloud::Result<std::vector<cloud::FinalWrite>> {
        auto d = second->Get(path);
        if (!d)
            return d.Err();
        readMeanwhile = std::move(d).Value();
        return std::vector<cloud::FinalWrite>{};
    };
    auto results = first->TransactBatch({Write(path, Fields(2)), readElsewhere});
    ASSERT_TRUE(results[0].Ok() && results[1].Ok());
    ASSERT_TRUE(readMeanwhile.has_value());
    EXPECT_EQ(readMeanwhile->fields, Fields(1)) << "a state not yet committed was read";
    EXPECT_EQ(second->Get(path)->fields, Fields(2));
    EXPECT_EQ(ReadInTransaction(*second).fields, Fields(2));
}

TEST_P(StoreCacheTest, AnEncodedGetIsTheEncodingOfTheStoredDocumentHeldOrNot) {
    // A get's reply is encoded from the held state, never from a stale or foreign one.
    auto encodedIsStored = [&](cloud::Store& store, const std::string& what) {
        auto encoded = store.GetEncoded(path);
        ASSERT_TRUE(encoded.Ok()) << what << ": " << encoded.Err().message;
        auto doc = second->Get(path);
        ASSERT_TRUE(doc.Ok()) << doc.Err().message;
        EXPECT_EQ(*encoded.Value(), *cloud::EncodeDocument(*doc)) << what;
    };
    encodedIsStored(*first, "absent");
    ASSERT_TRUE(
        first->Transact(Write(path, Map{{"n", 1}, {"s", "\xe2\x82\xac \"q\""}, {"l", cloud::Array{1, 2.5}}})).Ok());
    encodedIsStored(*first, "written here");
    encodedIsStored(*first, "held after a read");
    encodedIsStored(*second, "read by another connection");
    ASSERT_TRUE(second->Transact(Write(path, Fields(2))).Ok());
    encodedIsStored(*first, "written by another connection");
    ASSERT_TRUE(second->Transact(Write(path, std::nullopt)).Ok());
    encodedIsStored(*first, "deleted by another connection");
}

INSTANTIATE_TEST_SUITE_P(Backends, StoreCacheTest, ::testing::Values("sqlite", "postgresql"), BackendName);

TEST(ParsedDocuments, HoldsAtMostItsCapacityForgettingTheLeastRecentlyUsed) {
    cloud::ParsedDocuments cache(2);
    auto fields = std::make_shared<const Map>(Fields(1));
    cache.Put("salas/a", 1, fields);
    cache.Put("salas/b", 2, fields);
    ASSERT_EQ(cache.Peek("salas/a").version, 1); // a is now the most recent
    cache.Put("salas/c", 3, fields);
    EXPECT_EQ(cache.Size(), 2u);
    EXPECT_EQ(cache.Peek("salas/b").version, -1);
    EXPECT_EQ(cache.Peek("salas/a").version, 1);
    cache.Forget("salas/c");
    EXPECT_EQ(cache.Peek("salas/c").fields, nullptr);
}

} // namespace
