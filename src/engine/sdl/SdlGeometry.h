// Turns one drawn quad (shape slices, fill amount, rotation) into SDL triangles.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <vector>

namespace engine {

/// A part of the quad in its own unrotated space (0..w, 0..h) and the texture area it shows.
struct GeometryCell {
    float x0, y0, x1, y1; // local
    float u0, v0, u1, v1; // texture coordinates 0..1
};

enum class GeometryFill { Full, Horizontal, Vertical, Radial360 };

/// Where the quad goes on screen: its centre, its size in screen pixels, clockwise rotation.
struct GeometryPlacement {
    float centreX = 0, centreY = 0;
    float width = 0, height = 0;
    float rotationDegrees = 0;
};

/// A piece of a rounded rect snapped to whole screen pixels: either mask texels shown one per
/// pixel (the round corners), or a run of pixels that all have the same coverage (the flat sides
/// and the middle), drawn as a plain fill.
struct PixelPiece {
    SDL_Rect dst{};
    SDL_Rect src{}; // mask texels, the same size as dst (unused by fills)
    bool fill = false;
    std::uint8_t coverage = 255; // of a fill, 0..255
};

/// A rounded rect cut at whole pixels into pieces that together cover each of its pixels once.
/// The mask the corners sample is the shape as it falls on the pixel grid with its flat middle
/// shrunk to one column and row, so it depends on the radius and the sub-pixel phase of the
/// edges, not on the size.
struct SnappedRoundedRect {
    int maskWidth = 0, maskHeight = 0;
    /// The shape inside the mask, in mask pixels.
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0, radius = 0;
    std::vector<PixelPiece> pieces;
};

namespace SdlGeometry {

/// Edges and radius are held to steps of this many pixels so that masks can be shared.
inline constexpr float kSnapStep = 1.0f / 8.0f;

/// Lays out the rounded rect whose screen rect starts at (left, top), w×h, with corner `radius`
/// (held to half the short side). Empty when it covers no pixel.
SnappedRoundedRect SnapRoundedRect(float left, float top, float w, float h, float radius);

/// One cell covering the whole quad with the whole texture.
std::vector<GeometryCell> WholeQuad(float w, float h);
/// Nine cells mapping a (2r+2)² rounded-corner mask onto a w×h quad with screen corner radius `radius`.
std::vector<GeometryCell> NineSlice(float w, float h, float radius, int maskRadius);

/// Appends triangles for the cells, cut to the filled part: Horizontal fills from the left,
/// Vertical from the bottom, Radial360 clockwise from the top. `amount` is held to 0..1.
void Append(std::vector<SDL_Vertex>& out, const std::vector<GeometryCell>& cells, const GeometryPlacement& place,
            GeometryFill fill, float amount, SDL_Color color);

} // namespace SdlGeometry
} // namespace engine
