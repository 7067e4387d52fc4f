#pragma once
// Small pieces the desktop client (Client.cpp) and the page's client (PageClient.cpp) share.
#include <nlohmann/json.hpp>

#include <map>
#include <string>
#include <vector>

#include "cloud/client/Transaction.h"
#include "cloud/protocol/Messages.h"
#include "cloud/protocol/Result.h"

namespace cloud {

/// The "unavailable" error: no connection, or none yet.
Error Unavailable(std::string what);
/// OK for a valid document path, else the path's error.
Status CheckPath(const std::string& path);
// Lenient readers of files and answers: a wrong type reads as the fallback instead of throwing.
inline std::string TextField(const nlohmann::json& j, const char* key, const std::string& fallback = "") {
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : fallback;
}
inline bool BoolField(const nlohmann::json& j, const char* key) {
    auto it = j.find(key);
    return it != j.end() && it->is_boolean() && it->get<bool>();
}
inline nlohmann::json ObjectField(const nlohmann::json& j, const char* key) {
    auto it = j.find(key);
    return it != j.end() ? *it : nlohmann::json::object();
}

/// Whether a queued write or event refused with `e` is sent again later rather than dropped: the
/// cloud unreachable or failing, a rate limit, or "aborted". A queued write carries no
/// preconditions, so "aborted" is a concurrent writer holding the row (another node's group),
/// never a refusal of the write itself.
bool IsTransientWriteError(const Error& e);

/// Percent-encodes everything but unreserved characters ("/" becomes "%2F").
std::string PercentEncode(const std::string& text);

/// A transaction that keeps the version of every document it reads as a precondition and
/// collects its writes into one commit; the clients say how a document is read.
class RecordingTransaction : public Transaction {
public:
    Result<Document> Get(const std::string& path) final;
    void Set(const std::string& path, Map fields, SetMode mode) final;
    void Update(const std::string& path, Map fields) final;
    void Delete(const std::string& path) final;

    /// The reads' versions as preconditions, and the writes in the order made.
    CommitRequest Commit() const;
    bool HasWrites() const { return !m_writes.empty(); }
    bool WasRead(const std::string& path) const { return m_reads.count(path) > 0; }

protected:
    /// The document's current state, for a valid path.
    virtual Result<Document> ReadDocument(const std::string& path) = 0;

private:
    std::map<std::string, Precondition> m_reads;
    std::vector<Write> m_writes;
};

} // namespace cloud
