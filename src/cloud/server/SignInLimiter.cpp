#include "cloud/server/SignInLimiter.h"

#include <algorithm>

namespace cloud {

SignInLimiter::SignInLimiter(double perMinute, double burst, std::size_t maxAddresses)
    : m_perSecond(perMinute / 60.0), m_burst(std::max(1.0, burst)), m_maxAddresses(maxAddresses) {}

double SignInLimiter::Refilled(const Bucket& b, Clock::time_point now) const {
    double elapsed = std::chrono::duration<double>(now - b.at).count();
    return std::min(m_burst, b.tokens + std::max(0.0, elapsed) * m_perSecond);
}

bool SignInLimiter::Allow(const std::string& address, Clock::time_point now) {
    std::lock_guard lock(m_mutex);
    if (m_perSecond <= 0)
        return true; // limiting switched off
    auto it = m_buckets.find(address);
    if (it == m_buckets.end()) {
        if (m_buckets.size() >= m_maxAddresses) {
            // Forget the buckets that are full again: they hold no information.
            std::erase_if(m_buckets, [&](const auto& entry) { return Refilled(entry.second, now) >= m_burst; });
            // Still full: every address is mid-burst. Refuse newcomers rather than grow without bound.
            if (m_buckets.size() >= m_maxAddresses)
                return false;
        }
        it = m_buckets.emplace(address, Bucket{m_burst, now}).first;
    }
    Bucket& b = it->second;
    b.tokens = Refilled(b, now);
    b.at = now;
    if (b.tokens < 1)
        return false;
    b.tokens -= 1;
    return true;
}

std::string ClientAddress(const std::string& peer, const std::string& forwardedFor, const std::string& trustedProxy) {
    if (trustedProxy.empty() || peer != trustedProxy || forwardedFor.empty())
        return peer;
    // The proxy appends the address it saw last; earlier entries are the client's own claims.
    auto comma = forwardedFor.rfind(',');
    std::string last = comma == std::string::npos ? forwardedFor : forwardedFor.substr(comma + 1);
    auto first = last.find_first_not_of(" \t");
    auto end = last.find_last_not_of(" \t");
    return first == std::string::npos ? peer : last.substr(first, end - first + 1);
}

} // namespace cloud
