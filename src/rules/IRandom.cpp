/*
 * Supplies one process-wide generator: the installed one, or a self-seeded fallback created on
 * first use.
 */
#include "rules/IRandom.h"

#include "rules/SeededRandom.h"

#include <random>

namespace {

IRandom* g_shared = nullptr;

IRandom& BuiltIn() {
    // Widening before the shift keeps the first value's bits in the upper half.
    static SeededRandom generator{(static_cast<uint64_t>(std::random_device{}()) << 32) ^ std::random_device{}()};
    return generator;
}

} // namespace

IRandom& IRandom::Shared() { return g_shared ? *g_shared : BuiltIn(); }

void IRandom::SetShared(IRandom* generator) { g_shared = generator; }
