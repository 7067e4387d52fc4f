/*
 * Counts commits and batches and renders all counters as one Prometheus text page. The recording
 * methods and Render take the same mutex, so a page never shows a half-recorded commit. The
 * connection and listener gauges are atomics changed without that mutex, so they may move while a
 * page is being written.
 */
#include "cloud/server/Metrics.h"

#include <sstream>

namespace cloud {

// Buckets are cumulative, as Prometheus histograms require: a commit counts in each bucket whose
// bound it does not exceed. One of 0.003 s raises the nine buckets from 0.005 to 2.5; one of 3 s
// raises none and shows only in the count and sum.
void Metrics::CommitLatency(double seconds) {
    std::lock_guard lock(m_mutex);
    for (std::size_t i = 0; i < kBuckets.size(); ++i)
        if (seconds <= kBuckets[i])
            ++m_bucketCounts[i];
    ++m_commitCount;
    m_commitSum += seconds;
}

// Batches and the commits in them are summed apart, so a reader can divide them: batches of 3 and
// 5 give 2 and 8, a mean of 4.
void Metrics::CommitBatch(std::size_t size) {
    std::lock_guard lock(m_mutex);
    ++m_batches;
    m_batchedCommits += static_cast<std::int64_t>(size);
}

void Metrics::AccountBatch(std::size_t size) {
    std::lock_guard lock(m_mutex);
    ++m_accountBatches;
    m_batchedAccounts += static_cast<std::int64_t>(size);
}

std::string Metrics::Render() const {
    std::lock_guard lock(m_mutex);
    std::ostringstream out;
    out << "# HELP bingo_connections Open WebSocket connections.\n# TYPE bingo_connections gauge\n"
        << "bingo_connections " << m_connections.load() << "\n";
    out << "# HELP bingo_listeners Active listeners.\n# TYPE bingo_listeners gauge\n"
        << "bingo_listeners " << m_listeners.load() << "\n";
    out << "# HELP bingo_operations_total WebSocket operations by kind.\n# TYPE bingo_operations_total counter\n";
    // A kind has no line until it was counted once; the map keeps the lines in a stable order.
    for (const auto& [op, n] : m_operations)
        out << "bingo_operations_total{op=\"" << op << "\"} " << n << "\n";
    out << "# HELP bingo_errors_total Error replies by code.\n# TYPE bingo_errors_total counter\n";
    for (const auto& [code, n] : m_errors)
        out << "bingo_errors_total{code=\"" << code << "\"} " << n << "\n";
    out << "# HELP bingo_http_requests_total HTTP requests by route.\n# TYPE bingo_http_requests_total counter\n";
    for (const auto& [route, n] : m_http)
        out << "bingo_http_requests_total{path=\"" << route << "\"} " << n << "\n";
    out << "# HELP bingo_commit_latency_seconds Time to apply a write or commit.\n"
        << "# TYPE bingo_commit_latency_seconds histogram\n";
    for (std::size_t i = 0; i < kBuckets.size(); ++i)
        out << "bingo_commit_latency_seconds_bucket{le=\"" << kBuckets[i] << "\"} " << m_bucketCounts[i] << "\n";
    // The +Inf bucket is the total count, so commits slower than the last bound are included.
    out << "bingo_commit_latency_seconds_bucket{le=\"+Inf\"} " << m_commitCount << "\n"
        << "bingo_commit_latency_seconds_sum " << m_commitSum << "\n"
        << "bingo_commit_latency_seconds_count " << m_commitCount << "\n";
    out << "# HELP bingo_commit_batches_total Storage transactions that carried writes (group commits).\n"
        << "# TYPE bingo_commit_batches_total counter\n"
        << "bingo_commit_batches_total " << m_batches << "\n";
    out << "# HELP bingo_batched_commits_total Client commits carried by those transactions.\n"
        << "# TYPE bingo_batched_commits_total counter\n"
        << "bingo_batched_commits_total " << m_batchedCommits << "\n";
    out << "# HELP bingo_account_batches_total Storage transactions that created accounts (grouped sign-ins).\n"
        << "# TYPE bingo_account_batches_total counter\n"
        << "bingo_account_batches_total " << m_accountBatches << "\n";
    out << "# HELP bingo_batched_accounts_total Accounts created by those transactions.\n"
        << "# TYPE bingo_batched_accounts_total counter\n"
        << "bingo_batched_accounts_total " << m_batchedAccounts << "\n";
    return out.str();
}

} // namespace cloud
