// CPU rasterisation of the anti-aliased shape masks the SDL renderer caches as textures.
#pragma once

#include <cstdint>
#include <vector>

namespace engine {

/// A white RGBA image whose alpha is the shape's coverage (0xAARRGGBB words, SDL ARGB8888).
struct ShapeMask {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
};

namespace ShapeRaster {
/// A filled disc touching all four edges of a size×size image.
ShapeMask Circle(int size);
/// A ring of the given thickness (pixels) whose outer edge touches the image edges.
ShapeMask Ring(int size, float thickness);
/// A (2·radius + 2)² rounded square with corner `radius`: its centre row and column are flat,
/// so it can be drawn nine-sliced at any size.
ShapeMask RoundedCorners(int radius);
/// A width×height image of the rounded rect spanning [x0, x1]×[y0, y1] (image pixels, any
/// fraction) with corner `radius`, anti-aliased where its edges cross the pixels.
ShapeMask RoundedRect(int width, int height, float x0, float y0, float x1, float y1, float radius);
/// The coverage (0..1) that RoundedRect gives the pixel whose centre is (px, py).
float RoundedRectCoverage(float px, float py, float x0, float y0, float x1, float y1, float radius);
/// Multiplies the alpha bytes of 4-byte pixels (alpha at byte `alphaOffset`) by the coverage of
/// the ellipse inscribed in the w×h image: photos drawn round.
void MaskEllipse(std::uint8_t* pixels, int w, int h, int pitch, int alphaOffset);
} // namespace ShapeRaster

} // namespace engine
