// A commit's body on its own: preconditions, writes that see each other, and what it reads.

#include "cloud/server/Rules.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using cloud::Map;
using cloud::Value;

// Documents in memory; counts the reads of each path.
class CountingReader final : public cloud::TxnReader {
public:
    // What the body finds stored; a path with no entry here reads as a document that does not
    // exist.
    std::map<std::string, cloud::Document> docs;
    // Raised before the lookup, so reading an absent document counts as well.
    std::map<std::string, int> reads;

    // A missing document is not an error: the result then carries the path and otherwise default
    // values, and this is what an Absent precondition is tested against.
    cloud::Result<cloud::Document> Get(const std::string& path) override {
        ++reads[path];
        if (auto it = docs.find(path); it != docs.end())
            return it->second;
        cloud::Document d;
        d.path = path;
        return d;
    }
    cloud::Result<std::int64_t> Count(const std::string&) override { return std::int64_t{0}; }
};

cloud::Document Stored(const std::string& path, std::int64_t version, Map fields) {
    cloud::Document d;
    d.path = path;
    d.exists = true;
    d.version = version;
    d.fields = std::move(fields);
    return d;
}

const std::string kMine = "ranking/u1";
const std::string kOther = "ranking/u2";

// One commit and its expected outcome. For a case with an error code finalFields is not looked at,
// while reads is compared either way.
struct Case {
    const char* name;
    cloud::CommitRequest commit;
    const char* errorCode;                  // nullptr: the body succeeds
    std::map<std::string, Map> finalFields; // each path written and the fields it ends with
    std::map<std::string, int> reads;       // reads of each path the body makes
};

cloud::Precondition AtVersion(const std::string& path, std::int64_t version) {
    return {path, cloud::Precondition::Kind::Version, version};
}
// Carries just the fields to change. Stored {idUsuario: u1, exp: 1} updated with {exp: 5} ends as
// {idUsuario: u1, exp: 5}.
cloud::Write Update(const std::string& path, Map fields) {
    return {cloud::Write::Kind::Update, path, std::move(fields), false};
}

TEST(PlanCommit, PreconditionsAndWritesOfOneCommit) {
    // The document kMine is stored at version 3 with exp 1. In the second case exp becomes 5 and
    // the next write adds nivel 2 to that result, still with one read. In the third case version 2
    // is demanded of a document at 3, so the body ends after the read for the precondition.
    const Case cases[] = {
        {"a read precondition serves the write of the same path",
         {{AtVersion(kMine, 3)}, {Update(kMine, {{"exp", Value(std::int64_t{5})}})}},
         nullptr,
         {{kMine, {{"exp", Value(std::int64_t{5})}, {"idUsuario", Value("u1")}}}},
         {{kMine, 1}}},
        {"a second write of the path sees the first",
         {{AtVersion(kMine, 3)},
          {Update(kMine, {{"exp", Value(std::int64_t{5})}}), Update(kMine, {{"nivel", Value(std::int64_t{2})}})}},
         nullptr,
         {{kMine, {{"exp", Value(std::int64_t{5})}, {"idUsuario", Value("u1")}, {"nivel", Value(std::int64_t{2})}}}},
         {{kMine, 1}}},
        {"a stale version aborts before any write is read",
         {{AtVersion(kMine, 2)}, {Update(kMine, {{"exp", Value(std::int64_t{5})}})}},
         "aborted",
         {},
         {{kMine, 1}}},
        {"a precondition on another path leaves the written one to its own read",
         {{AtVersion(kOther, 7)}, {Update(kMine, {{"exp", Value(std::int64_t{9})}})}},
         nullptr,
         {{kMine, {{"exp", Value(std::int64_t{9})}, {"idUsuario", Value("u1")}}}},
         {{kMine, 1}, {kOther, 1}}},
        {"an absent precondition that holds lets the document be created",
         {{{"ranking/u1", cloud::Precondition::Kind::Absent, 0}},
          {{cloud::Write::Kind::Set, "ranking/u1", {{"exp", Value(std::int64_t{1})}}, false}}},
         nullptr,
         {{kMine, {{"exp", Value(std::int64_t{1})}}}},
         {{kMine, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CountingReader reader;
        reader.docs[kOther] = Stored(kOther, 7, {{"idUsuario", Value("u2")}});
        // The name of a case decides its setup: one containing "absent" runs without kMine stored.
        // Keep that word out of other names, or their document is missing.
        if (std::string(c.name).find("absent") == std::string::npos)
            reader.docs[kMine] = Stored(kMine, 3, {{"idUsuario", Value("u1")}, {"exp", Value(std::int64_t{1})}});
        // The commit is made as user u1, whose own document kMine is. The body runs straight
        // against the reader, with no store or transaction around it.
        auto r = cloud::PlanCommit("u1", c.commit, cloud::Limits{})(reader);
        // Compared before the error branch, so an aborted commit is held to its number of reads
        // too.
        EXPECT_EQ(reader.reads, c.reads);
        if (c.errorCode) {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.Err().code, c.errorCode);
            continue;
        }
        ASSERT_TRUE(r) << r.Err().message;
        std::map<std::string, Map> written;
        for (const auto& w : *r) {
            // The fields are optional and are dereferenced on the next line; no case here ends
            // with a write that lacks them.
            ASSERT_TRUE(w.fields.has_value()) << w.path;
            written[w.path] = *w.fields;
        }
        EXPECT_EQ(written, c.finalFields);
    }
}

} // namespace
