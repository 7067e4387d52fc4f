/*
 * Chooses a storage backend by the prefix of a URL, and gives the fallback for creating accounts
 * in bulk, which a store may override.
 */
#include "cloud/server/Store.h"

#include "cloud/server/PostgresStore.h"
#include "cloud/server/SqliteStore.h"

namespace cloud {

Result<std::unique_ptr<Store>> OpenStore(const std::string& url) {
    if (url.rfind("sqlite:", 0) == 0) {
        // "sqlite:" is 7 characters, so "sqlite:data/a.db" opens "data/a.db".
        std::string file = url.substr(7);
        if (file.empty())
            return MakeError("invalid-argument", "sqlite: needs a file path");
        return SqliteStore::Open(file);
    }
    if (url.rfind("postgresql://", 0) == 0 || url.rfind("postgres://", 0) == 0)
        return PostgresStore::Open(url);
    return MakeError("invalid-argument", "unknown storage '" + url + "' (use sqlite:PATH or postgresql://…)");
}

std::vector<Status> Store::CreateAccounts(const std::vector<AccountRecord>& accounts) {
    std::vector<Status> out;
    out.reserve(accounts.size());
    // A failure is only recorded and the loop goes on, so out[i] answers accounts[i].
    for (const auto& a : accounts)
        out.push_back(CreateAccount(a.uid, a.secretHash, a.createdMicros));
    return out;
}

} // namespace cloud
