#pragma once
// A commit's body planned ahead, off the storage thread, against the parsed states every
// connection shares: the storage thread then only checks that what the plan read is still
// current and writes the result. In a burst of claims the rules, merges and encodings of
// thousands of commits no longer queue on the one thread that writes.

#include "cloud/server/ParsedDocuments.h"
#include "cloud/server/Store.h"

namespace cloud {

/// Runs `body` now against the states `cache` holds and returns the body for the storage
/// transaction: it reads the version of every document the plan read and, when none moved,
/// answers the planned result (writes or refusal); otherwise it runs `body` afresh. A plan that
/// needs something the cache cannot answer (a document not held or absent, a count) is dropped
/// and `body` is returned as it is, as is one that fails for a reason of its own.
TxnBody PlanAhead(TxnBody body, ParsedDocuments& cache);

} // namespace cloud
