#include "engine/Log.h"

#include <spdlog/sinks/stdout_color_sinks.h>

#include <mutex>

namespace engine {

std::shared_ptr<spdlog::logger> LogPtr() {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    if (auto existing = spdlog::get("bingo"))
        return existing;
    auto logger = spdlog::stderr_color_mt("bingo");
    logger->set_pattern("%H:%M:%S.%e %^%l%$ %v");
    return logger;
}

spdlog::logger& Log() {
    // The logger is registered once and lives for the process.
    static std::shared_ptr<spdlog::logger> logger = LogPtr();
    return *logger;
}

} // namespace engine
