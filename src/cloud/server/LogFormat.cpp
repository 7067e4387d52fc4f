/*
 * Trims each log message and turns its control characters into spaces, then sets it behind the
 * time and level.
 */
#include "cloud/server/LogFormat.h"

#include <spdlog/pattern_formatter.h>

#include <string_view>

namespace cloud {

namespace {

class OneLineMessage final : public spdlog::custom_flag_formatter {
public:
    void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
        std::string_view text(msg.payload.data(), msg.payload.size());
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.remove_suffix(1);
        // Compared as unsigned: with a signed char, UTF-8 bytes from 0x80 up would be negative and
        // turn into spaces.
        for (char c : text)
            dest.push_back(static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? ' ' : c);
    }
    std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<OneLineMessage>(); }
};

} // namespace

std::unique_ptr<spdlog::formatter> MakeLogFormatter() {
    auto formatter = std::make_unique<spdlog::pattern_formatter>();
    // The flag is registered before set_pattern, which compiles the pattern with the flags known
    // by then.
    formatter->add_flag<OneLineMessage>('*').set_pattern("[%Y-%m-%d %H:%M:%S.%e] [%l] %*");
    return formatter;
}

} // namespace cloud
