#include "cloud/server/PlanAhead.h"

#include "cloud/protocol/Value.h"

#include <map>
#include <memory>
#include <string>
#include <utility>

namespace cloud {

namespace {

// Reads from the shared cache and notes each version read; anything else stops the plan.
class CacheReader final : public TxnReader {
public:
    explicit CacheReader(ParsedDocuments& cache) : m_cache(cache) {}

    Result<Document> Get(const std::string& path) override {
        auto held = m_cache.Peek(path);
        if (!held.fields) {
            m_incomplete = true;
            return MakeError("unavailable", "not held: " + path);
        }
        m_reads.emplace(path, held.version);
        Document doc;
        doc.path = path;
        doc.exists = true;
        doc.version = held.version;
        doc.fields = *held.fields;
        return doc;
    }
    Result<std::int64_t> Count(const std::string& collection) override {
        m_incomplete = true;
        return MakeError("unavailable", "no count ahead: " + collection);
    }

    bool Incomplete() const { return m_incomplete; }
    std::map<std::string, std::int64_t> TakeReads() { return std::move(m_reads); }

private:
    ParsedDocuments& m_cache;
    std::map<std::string, std::int64_t> m_reads;
    bool m_incomplete = false;
};

struct Plan {
    std::map<std::string, std::int64_t> reads; ///< path → version read
    Result<std::vector<FinalWrite>> result = std::vector<FinalWrite>{};
    bool used = false; ///< the result was handed over (a body may run again after a group failed)
};

} // namespace

TxnBody PlanAhead(TxnBody body, ParsedDocuments& cache) {
    CacheReader reader(cache);
    auto result = RunTxnBody(body, reader);
    if (reader.Incomplete())
        return body;
    if (!result && result.Err().code != "aborted")
        return body; // a refusal by the rules or bounds: rare, and answered the same way afresh
    auto plan = std::make_shared<Plan>();
    plan->reads = reader.TakeReads();
    plan->result = std::move(result);
    if (plan->result) {
        // The rows' text too: the storage thread writes it as it stands.
        for (auto& w : *plan->result)
            if (w.fields && !w.text)
                w.text = std::make_shared<const std::string>(MapToText(*w.fields));
    }
    return [plan, body = std::move(body)](TxnReader& storage) -> Result<std::vector<FinalWrite>> {
        if (!plan->used) {
            bool current = true;
            for (const auto& [path, version] : plan->reads) {
                auto now = storage.Version(path);
                if (!now)
                    return now.Err();
                if (*now != version) {
                    current = false;
                    break;
                }
            }
            if (current) {
                plan->used = true;
                return std::move(plan->result);
            }
        }
        return body(storage);
    };
}

} // namespace cloud
