#include "Backoff.h"

#include <algorithm>

namespace cloud {

Backoff::Backoff(std::chrono::milliseconds initial, std::chrono::milliseconds max, std::uint64_t seed)
    : m_initial(initial), m_max(std::max(max, initial)), m_rng(seed) {}

std::chrono::milliseconds Backoff::Next() {
    long long ceiling = m_initial.count();
    for (int i = 0; i < m_attempt && ceiling < m_max.count(); ++i)
        ceiling *= 2;
    ceiling = std::min<long long>(ceiling, m_max.count());
    ++m_attempt;
    // Half fixed, half jitter: never zero, and a crowd of clients does not reconnect in step.
    std::uniform_int_distribution<long long> jitter(0, ceiling / 2);
    return std::chrono::milliseconds(ceiling - ceiling / 2 + jitter(m_rng));
}

} // namespace cloud
