// Turns one drawn quad (shape slices, fill amount, rotation) into SDL triangles.
#pragma once

#include <SDL.h>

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

namespace SdlGeometry {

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
