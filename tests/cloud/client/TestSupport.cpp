#include "TestSupport.h"

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <random>
#include <stb/stb_image_write.h>
#include <unistd.h>

namespace cloud::test {

TempDir::TempDir() {
    static std::atomic<int> counter{0};
    std::random_device rd;
    m_path = std::filesystem::temp_directory_path() / ("bingo-client-test-" + std::to_string(::getpid()) + "-" +
                                                       std::to_string(counter++) + "-" + std::to_string(rd()));
    std::filesystem::create_directories(m_path);
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

LogCapture::LogCapture() : m_sink(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(4096)) {
    m_previous = spdlog::default_logger();
    auto logger = std::make_shared<spdlog::logger>("capture", m_sink);
    logger->set_level(spdlog::level::trace);
    logger->set_pattern("%l %v");
    spdlog::set_default_logger(logger);
}

LogCapture::~LogCapture() { spdlog::set_default_logger(m_previous); }

std::vector<std::string> LogCapture::Lines() const { return m_sink->last_formatted(); }

bool LogCapture::Contains(const std::string& text) const {
    for (const auto& line : Lines())
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

unsigned short FreePort() {
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    return acceptor.local_endpoint().port();
}

std::string EncodePng(int w, int h, const std::vector<std::uint8_t>& rgba) {
    std::string out;
    stbi_write_png_to_func(
        [](void* context, void* data, int size) {
            static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
        },
        &out, w, h, 4, rgba.data(), w * 4);
    return out;
}

} // namespace cloud::test
