#pragma once
// Textures made from pixels at run time (photos, QR codes, generated pictures).

#include <cstdint>
#include <memory>
#include <vector>

namespace engine {

/// RGBA8 pixels, rows top to bottom. `version` changes whenever the pixels are replaced, so
/// renderers know to upload them again.
struct TextureData {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
    std::uint64_t id = 0;
    std::uint64_t version = 0;

    /// Replaces the pixels (sizes must match width*height*4; refused and false otherwise).
    bool SetPixels(int w, int h, std::vector<std::uint8_t> pixels);
};

using TextureRef = std::shared_ptr<TextureData>;

/// A texture from RGBA8 pixels; nullptr (logged) when the size and the pixel count disagree.
TextureRef MakeTexture(int width, int height, std::vector<std::uint8_t> rgba);

} // namespace engine
