#pragma once

#include <cstdint>

/// The pseudo-random generator the rules draw from: a uniform whole number in a
/// half-open range and a uniform real number. The table installs the platform's
/// generator as the shared one; the rules never seed it themselves.
class IRandom {
public:
    virtual ~IRandom() = default;

    /// Uniform integer in [minIncl, maxExcl); minIncl when the range is empty.
    virtual int32_t Range(int32_t minIncl, int32_t maxExcl) = 0;

    /// Uniform real number in [0, 1).
    virtual float Value() = 0;

    /// The generator shared by the drum and the cards. Until one is installed this is a
    /// built-in generator seeded from the system's entropy source.
    static IRandom& Shared();

    /// Installs the shared generator (not owned; it must outlive its use). nullptr goes
    /// back to the built-in one.
    static void SetShared(IRandom* generator);
};
