#pragma once
// Log: the one spdlog logger "bingo" every part of the game writes to.

#include <spdlog/spdlog.h>

#include <memory>

namespace engine {

/// The "bingo" logger (created on first use, writing to stderr).
spdlog::logger& Log();
std::shared_ptr<spdlog::logger> LogPtr();

} // namespace engine
