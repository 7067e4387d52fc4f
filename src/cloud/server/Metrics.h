/*
 * Holds the counters behind two kinds of protection: atomics for the gauges that go up and down,
 * one mutex for the labelled maps, the histogram and the batch sums. Callers report events as they
 * happen, and Render reads everything out as text.
 */
#pragma once
// Server counters in the Prometheus text format. Thread-safe: every I/O thread and the storage
// thread count into one instance.

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace cloud {

class Metrics {
public:
    void ConnectionOpened() { ++m_connections; }
    void ConnectionClosed() { --m_connections; }
    void ListenerAdded() { ++m_listeners; }
    void ListenerRemoved() { --m_listeners; }
    void Operation(const std::string& op) { Count(m_operations, op); }
    void ErrorReply(const std::string& code) { Count(m_errors, code); }
    void HttpRequest(const std::string& route) { Count(m_http, route); }
    void CommitLatency(double seconds);
    /// One group commit of `size` transactions.
    void CommitBatch(std::size_t size);
    /// One storage transaction creating `size` accounts (grouped sign-ins).
    void AccountBatch(std::size_t size);

    std::int64_t Connections() const { return m_connections; }
    std::int64_t Listeners() const { return m_listeners; }

    std::string Render() const;

private:
    // A key seen for the first time starts at zero and becomes 1. The mutex is not recursive, so
    // this must not be called with it held.
    void Count(std::map<std::string, std::int64_t>& counters, const std::string& key) {
        std::lock_guard lock(m_mutex);
        ++counters[key];
    }

    // Upper bounds in seconds, in ascending order; m_bucketCounts takes its size from here, index
    // for index.
    static constexpr std::array<double, 12> kBuckets = {0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025,
                                                        0.05,   0.1,   0.25,   0.5,   1.0,  2.5};
    // Guards every member below except the two atomics; mutable so that the const Render can lock
    // it.
    mutable std::mutex m_mutex;
    std::atomic<std::int64_t> m_connections = 0;
    std::atomic<std::int64_t> m_listeners = 0;
    std::map<std::string, std::int64_t> m_operations;
    std::map<std::string, std::int64_t> m_errors;
    std::map<std::string, std::int64_t> m_http;
    std::array<std::int64_t, kBuckets.size()> m_bucketCounts{};
    std::int64_t m_commitCount = 0;
    double m_commitSum = 0;
    std::int64_t m_batches = 0;
    std::int64_t m_batchedCommits = 0;
    std::int64_t m_accountBatches = 0;
    std::int64_t m_batchedAccounts = 0;
};

} // namespace cloud
