// Writes RGBA8 pixels (R, G, B, A bytes; rows `stride` bytes apart) as a PNG file.
#pragma once

#include <string>

namespace engine {

bool WriteRgbaPng(const std::string& path, int width, int height, const void* pixels, int stride);

} // namespace engine
