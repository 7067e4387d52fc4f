#pragma once
// Sign-in attempts per client address: a token bucket each, so one address cannot mint accounts
// or guess refresh secrets without bound. Safe to use from every I/O thread.

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

namespace cloud {

class SignInLimiter {
public:
    using Clock = std::chrono::steady_clock;
    SignInLimiter(double perMinute, double burst, std::size_t maxAddresses = 100000);

    /// True when `address` may sign in now (and takes one attempt from it).
    bool Allow(const std::string& address, Clock::time_point now = Clock::now());
    std::size_t Tracked() const {
        std::lock_guard lock(m_mutex);
        return m_buckets.size();
    }

private:
    struct Bucket {
        double tokens = 0;
        Clock::time_point at;
    };
    double Refilled(const Bucket& b, Clock::time_point now) const;

    double m_perSecond;
    double m_burst;
    std::size_t m_maxAddresses;
    mutable std::mutex m_mutex;
    std::unordered_map<std::string, Bucket> m_buckets;
};

/// The address a request is counted under: the peer, or the last X-Forwarded-For entry when the
/// peer is the trusted reverse proxy.
std::string ClientAddress(const std::string& peer, const std::string& forwardedFor, const std::string& trustedProxy);

} // namespace cloud
