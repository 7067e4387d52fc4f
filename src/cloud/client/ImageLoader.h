#pragma once
// Downloads pictures from the cloud file store, decodes them and keeps them in memory and on disk.
#include <boost/asio/any_io_executor.hpp>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cloud/protocol/Result.h"

namespace boost::asio::ssl {
class context;
} // namespace boost::asio::ssl

namespace cloud {

/// A decoded picture: 8-bit RGBA rows, top to bottom.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

using ImagePtr = std::shared_ptr<const Image>;
using Poster = std::function<void(std::function<void()>)>;

struct ImageLoaderOptions {
    boost::asio::any_io_executor executor;
    Poster post;                                    // every result goes through it
    std::filesystem::path cacheDir;                 // empty: memory cache only
    std::size_t memoryBudget = 32u << 20;           // bytes of decoded pixels
    std::chrono::seconds diskMaxAge{24 * 3600};     // older entries are revalidated by ETag
    std::shared_ptr<boost::asio::ssl::context> tls; // verifies https:// addresses; none: they fail
};

/// Decodes PNG/JPEG bytes; an error for anything else.
Result<ImagePtr> DecodeImage(const std::string& bytes);

class ImageLoader {
public:
    explicit ImageLoader(ImageLoaderOptions options);
    ~ImageLoader();
    ImageLoader(const ImageLoader&) = delete;
    ImageLoader& operator=(const ImageLoader&) = delete;

    /// Memory cache, then a fresh disk entry, then the network; a failed load keeps nothing.
    void Load(const std::string& url, std::function<void(Result<ImagePtr>)> done);

    /// Forgets one address in memory and on disk, so the next load downloads it again.
    void Drop(const std::string& url);

    struct Stats {
        int memoryHits = 0;
        int diskHits = 0;
        int downloads = 0;
    };
    Stats GetStats() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace cloud
