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

namespace engine {

bool WriteRgbaPng(const std::string& path, int width, int height, const void* pixels, int stride) {
    return stbi_write_png(path.c_str(), width, height, 4, pixels, stride) != 0;
}

} // namespace engine
