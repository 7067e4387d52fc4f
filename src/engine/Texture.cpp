/*
 * Checks and stores RGBA8 pixels, stamping each accepted set with a new number from a counter
 * shared by all textures. MakeTexture goes through the same SetPixels check and takes an id only
 * once it passes, so a refused size uses up neither number and leaves the old pixels alone.
 */
#include "engine/Texture.h"

#include "engine/Log.h"

#include <atomic>

namespace engine {

namespace {
std::atomic<std::uint64_t> g_nextTextureId{1};
std::atomic<std::uint64_t> g_nextVersion{1};

bool SizesMatch(int w, int h, std::size_t bytes) {
    // The casts come before the multiplication so that it runs in size_t, not int; 2x3 pixels need
    // 24 bytes.
    return w > 0 && h > 0 && static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4 == bytes;
}
} // namespace

bool TextureData::SetPixels(int w, int h, std::vector<std::uint8_t> pixels) {
    if (!SizesMatch(w, h, pixels.size())) {
        Log().error("Texture pixels refused: {}x{} needs {} bytes, got {}", w, h, static_cast<long long>(w) * h * 4,
                    pixels.size());
        return false;
    }
    width = w;
    height = h;
    rgba = std::move(pixels);
    version = g_nextVersion++;
    return true;
}

TextureRef MakeTexture(int width, int height, std::vector<std::uint8_t> rgba) {
    auto texture = std::make_shared<TextureData>();
    if (!texture->SetPixels(width, height, std::move(rgba)))
        return nullptr;
    texture->id = g_nextTextureId++;
    return texture;
}

} // namespace engine
