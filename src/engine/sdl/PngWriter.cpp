// PNG writing through stb_image_write, compiled static so no other library's copy can clash.
#include "engine/sdl/PngWriter.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#endif
#include <stb_image_write.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

#include <cstdlib>
#include <fstream>
#include <memory>

namespace engine {

bool WriteRgbaPng(const std::string& path, int width, int height, const void* pixels, int stride) {
    // Encoded in memory and written here, so a short write (a full disk) is reported: the
    // library's own file writer does not check its writes.
    int length = 0;
    std::unique_ptr<unsigned char, decltype(&std::free)> png(
        stbi_write_png_to_mem(static_cast<const unsigned char*>(pixels), stride, width, height, 4, &length),
        &std::free);
    if (!png || length <= 0)
        return false;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(png.get()), length);
    out.close();
    return !out.fail();
}

} // namespace engine
