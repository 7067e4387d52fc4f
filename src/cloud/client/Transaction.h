#pragma once
// What a transaction function sees: reads whose versions become the commit's preconditions,
// and writes committed together (cloud::Client::RunTransaction).
#include <functional>
#include <string>

#include "cloud/protocol/Messages.h"
#include "cloud/protocol/Result.h"
#include "cloud/protocol/Value.h"

namespace cloud {

enum class SetMode { Replace, Merge };

/// The reads and writes of one attempt of a transaction; used only inside the function.
class Transaction {
public:
    virtual ~Transaction() = default;
    /// Reads from the server (blocking the transaction thread); the version read becomes a precondition.
    virtual Result<Document> Get(const std::string& path) = 0;
    virtual void Set(const std::string& path, Map fields, SetMode mode) = 0;
    virtual void Update(const std::string& path, Map fields) = 0;
    virtual void Delete(const std::string& path) = 0;
};

/// Runs on the client's transaction thread and may run several times; an error aborts at once.
using TransactionFunction = std::function<Result<Value>(Transaction&)>;

} // namespace cloud
