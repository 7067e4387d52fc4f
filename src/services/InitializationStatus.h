#pragma once
// The life cycle every service system shares.

#include <cstdint>

namespace Brevant {

enum class InitializationStatus : std::int32_t { NONE = 0, PASS = 1, FAIL = 2, PENDING = 3 };

const char* InitializationStatusName(InitializationStatus status);

} // namespace Brevant
