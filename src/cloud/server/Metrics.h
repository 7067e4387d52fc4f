#pragma once
// Server counters in the Prometheus text format. Touched only on the server's I/O thread.

#include <array>
#include <cstdint>
#include <map>
#include <string>

namespace cloud {

class Metrics {
public:
    void ConnectionOpened() { ++m_connections; }
    void ConnectionClosed() { --m_connections; }
    void ListenerAdded() { ++m_listeners; }
    void ListenerRemoved() { --m_listeners; }
    void Operation(const std::string& op) { ++m_operations[op]; }
    void ErrorReply(const std::string& code) { ++m_errors[code]; }
    void HttpRequest(const std::string& route) { ++m_http[route]; }
    void CommitLatency(double seconds);

    std::int64_t Connections() const { return m_connections; }
    std::int64_t Listeners() const { return m_listeners; }

    std::string Render() const;

private:
    static constexpr std::array<double, 12> kBuckets = {0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025,
                                                        0.05,   0.1,   0.25,   0.5,   1.0,  2.5};
    std::int64_t m_connections = 0;
    std::int64_t m_listeners = 0;
    std::map<std::string, std::int64_t> m_operations;
    std::map<std::string, std::int64_t> m_errors;
    std::map<std::string, std::int64_t> m_http;
    std::array<std::int64_t, kBuckets.size()> m_bucketCounts{};
    std::int64_t m_commitCount = 0;
    double m_commitSum = 0;
};

} // namespace cloud
