#pragma once
// Reconnection delays: exponential with full jitter, capped, reset after a good connection.
#include <chrono>
#include <cstdint>
#include <random>

namespace cloud {

class Backoff {
public:
    Backoff(std::chrono::milliseconds initial, std::chrono::milliseconds max, std::uint64_t seed);

    /// The delay before the next attempt; each call doubles the ceiling up to the cap.
    std::chrono::milliseconds Next();
    void Reset() { m_attempt = 0; }
    int Attempts() const { return m_attempt; }

private:
    std::chrono::milliseconds m_initial;
    std::chrono::milliseconds m_max;
    int m_attempt = 0;
    std::mt19937_64 m_rng;
};

} // namespace cloud
