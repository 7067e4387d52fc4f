// RGBA canvas with anti-aliased shape filling (4×4 supersampling) for build-time pictures.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace picgen {

struct Rgba {
    float r, g, b, a = 1.0f;
    static Rgba Hex(uint32_t rgb, float a = 1.0f) {
        return {float((rgb >> 16) & 0xFF) / 255.0f, float((rgb >> 8) & 0xFF) / 255.0f, float(rgb & 0xFF) / 255.0f, a};
    }
};

class Canvas {
public:
    Canvas(int w, int h);

    /// Fills every pixel whose sub-samples satisfy `inside`, within the box (x0,y0)-(x1,y1).
    void Fill(float x0, float y0, float x1, float y1, const std::function<bool(float, float)>& inside, Rgba c);
    void Circle(float cx, float cy, float r, Rgba c);
    void Ellipse(float cx, float cy, float rx, float ry, Rgba c);
    void RoundRect(float x, float y, float w, float h, float radius, Rgba c);
    void Triangle(float ax, float ay, float bx, float by, float cx, float cy, Rgba c);
    /// Thick arc around (cx,cy) of radius r from angle a0 to a1 (degrees, 0 = +x, y down), round caps.
    void Arc(float cx, float cy, float r, float thickness, float a0, float a1, Rgba c);
    /// Thick line with round caps.
    void Line(float ax, float ay, float bx, float by, float thickness, Rgba c);
    /// Vertical gradient fill of a rounded rectangle.
    void RoundRectGradient(float x, float y, float w, float h, float radius, Rgba top, Rgba bottom);
    /// Draws UTF-8-free ASCII text centred at (cx,cy) with a TrueType font; false if the font is unusable.
    bool Text(const std::string& fontPath, const std::string& text, float cx, float cy, float pixelHeight, Rgba c);

    bool WritePng(const std::string& path) const;
    int Width() const { return m_w; }
    int Height() const { return m_h; }

private:
    void Blend(int x, int y, Rgba c, float coverage);
    int m_w, m_h;
    std::vector<float> m_px; // premultiplied RGBA
};

} // namespace picgen
