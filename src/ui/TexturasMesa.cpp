/*
 * Paints each picture pixel by pixel into an RGBA byte buffer and passes that to
 * engine::MakeTexture. The helpers in the unnamed namespace paint; the public functions call them
 * when a picture is first asked for and keep the texture in a function-local static, so later
 * calls return the same one. The caches are filled without a lock, so callers must stay on one
 * thread. Column numbers outside 0–4 are clamped alike for colour, name and picture, which keeps
 * the three in step.
 */
#include "ui/TexturasMesa.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

namespace {

constexpr int kLadoBola = 256;
constexpr int kLadoIcono = 128;

// Smoothstep: 0 up to e0, 1 from e1 on, flat at both ends so that edges show no crease. e0 and e1
// must differ, as their difference is the divisor. Suave(0, 1, 0.25) gives 0.0625 * 2.5 = 0.15625.
float Suave(float e0, float e1, float x) {
    const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

// The clamp comes before the cast, so an overbright channel saturates at 255; adding 0.5 rounds,
// which takes 0.5 to 128.
std::uint8_t Byte(float v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); }

void Poner(std::vector<std::uint8_t>& px, int w, int x, int y, engine::Color c) {
    // Four bytes a pixel, row after row: in a picture 90 wide, x = 1, y = 2 starts at (180 + 1) *
    // 4 = 724. The caller must keep x and y inside the buffer.
    const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 4;
    px[i] = Byte(c.r);
    px[i + 1] = Byte(c.g);
    px[i + 2] = Byte(c.b);
    px[i + 3] = Byte(c.a);
}

// A white shape on clear, `dentro` telling which points (0..1 of the side) it covers; 4×4 samples
// a pixel smooth the edges.
engine::TextureRef HacerSilueta(const std::function<bool(float, float)>& dentro) {
    std::vector<std::uint8_t> px(static_cast<size_t>(kLadoIcono * kLadoIcono * 4), 0);
    for (int y = 0; y < kLadoIcono; ++y)
        for (int x = 0; x < kLadoIcono; ++x) {
            // Counts the samples covered, taken at 1/8, 3/8, 5/8 and 7/8 of the pixel on both
            // axes; 8 hits of 16 give alpha 0.5.
            int n = 0;
            for (int sy = 0; sy < 4; ++sy)
                for (int sx = 0; sx < 4; ++sx)
                    n += dentro((static_cast<float>(x) + (static_cast<float>(sx) + 0.5f) / 4.0f) / kLadoIcono,
                                (static_cast<float>(y) + (static_cast<float>(sy) + 0.5f) / 4.0f) / kLadoIcono)
                             ? 1
                             : 0;
            if (n > 0)
                Poner(px, kLadoIcono, x, y, engine::Color{1, 1, 1, static_cast<float>(n) / 16.0f});
        }
    return engine::MakeTexture(kLadoIcono, kLadoIcono, std::move(px));
}

bool Altavoz(float x, float y) {
    const float dy = std::fabs(y - 0.5f);
    if (x >= 0.12f && x <= 0.30f && dy <= 0.13f)
        return true; // the body
    // The half-height grows from 0.13 at x = 0.30 to 0.13 + 0.22 * 1.2 = 0.394 at the mouth, x =
    // 0.52.
    if (x > 0.30f && x <= 0.52f && dy <= 0.13f + (x - 0.30f) * 1.2f)
        return true; // the cone
    // Two waves: rings about the cone's mouth, within 45° of the axis.
    const float rx = x - 0.52f, ry = y - 0.5f;
    const float r = std::sqrt(rx * rx + ry * ry);
    if (rx <= 0.0f || std::fabs(ry) > rx)
        return false;
    return (r >= 0.12f && r <= 0.18f) || (r >= 0.26f && r <= 0.32f);
}

bool Bocadillo(float x, float y) {
    // A rounded bubble with its tail at the lower left and three dots cut out of it.
    auto enCaja = [](float px, float py, float x0, float y0, float x1, float y1, float radio) {
        // Clamping to the box shrunk by the radius gives the nearest point of its core; anything
        // within one radius of that is inside, which rounds the corners. The box must be at least
        // two radii wide and high, since std::clamp needs low <= high.
        const float cx = std::clamp(px, x0 + radio, x1 - radio), cy = std::clamp(py, y0 + radio, y1 - radio);
        return (px - cx) * (px - cx) + (py - cy) * (py - cy) <= radio * radio;
    };
    // The dots go first because the bubble test would otherwise accept their points. The tail
    // starts at y = 0.70, above the bubble's lower edge at 0.72, so the two join without a gap.
    for (float punto : {0.32f, 0.50f, 0.68f})
        if ((x - punto) * (x - punto) + (y - 0.44f) * (y - 0.44f) <= 0.065f * 0.065f)
            return false;
    if (enCaja(x, y, 0.08f, 0.16f, 0.92f, 0.72f, 0.16f))
        return true;
    // The tail: a triangle under the bubble's left part.
    return y > 0.70f && y < 0.90f && x > 0.22f && x < 0.42f && (x - 0.22f) < (0.90f - y) * 1.0f;
}

engine::TextureRef HacerBola(int32_t columna) {
    const engine::Color base = TexturasMesa::ColorColumna(columna);
    std::vector<std::uint8_t> px(static_cast<size_t>(kLadoBola * kLadoBola * 4), 0);
    // 126 pixels about a centre at 128, which leaves two clear pixels between the rim and the
    // border.
    const float r = kLadoBola * 0.5f - 2.0f;
    const float c = kLadoBola * 0.5f;
    for (int y = 0; y < kLadoBola; ++y) {
        for (int x = 0; x < kLadoBola; ++x) {
            const float dx = (static_cast<float>(x) + 0.5f - c) / r;
            const float dy = (static_cast<float>(y) + 0.5f - c) / r;
            const float d = std::sqrt(dx * dx + dy * dy);
            // Fades out over the last 0.015 of the radius, about 1.9 pixels; pixels beyond are
            // skipped and keep the buffer's transparent zeros.
            const float alfa = 1.0f - Suave(0.985f, 1.0f, d);
            if (alfa <= 0.0f)
                continue;
            // Sphere shading: light from the upper left, darker rim.
            const float z = std::sqrt(std::max(0.0f, 1.0f - d * d));
            // The light vector is close to unit length, so this runs from about 0.23 at the lower
            // right rim to about 1 facing the light; the ball's centre gets 0.55 + 0.45 * 0.7 =
            // 0.865.
            const float luz = std::clamp(0.55f + 0.45f * (-0.45f * dx - 0.55f * dy + 0.7f * z), 0.0f, 1.15f);
            engine::Color col{base.r * luz, base.g * luz, base.b * luz, alfa};
            // Specular highlight.
            const float hx = dx + 0.38f, hy = dy + 0.45f;
            const float brillo = std::exp(-(hx * hx + hy * hy) * 14.0f) * 0.65f;
            col.r += (1.0f - col.r) * brillo;
            col.g += (1.0f - col.g) * brillo;
            col.b += (1.0f - col.b) * brillo;
            // The white disc that carries the letter and the number, with a thin shade ring.
            const float disco = 1.0f - Suave(0.60f, 0.625f, d);
            // Rises from d = 0.56 to its peak of 0.22 at 0.60, then fades out together with the
            // disc.
            const float anillo = Suave(0.56f, 0.60f, d) * disco * 0.22f;
            const engine::Color blanco{0.99f - anillo, 0.98f - anillo, 0.97f - anillo, 1.0f};
            col = engine::Color::Lerp(col, blanco.WithAlpha(alfa), disco);
            Poner(px, kLadoBola, x, y, col);
        }
    }
    return engine::MakeTexture(kLadoBola, kLadoBola, std::move(px));
}

// Cells of a 5×5 grid, both indices 0–4. Line, column and diagonal light a single example: the
// middle row, the middle column and one diagonal. A value that matches no case lights nothing.
bool CeldaDePremio(ePremio premio, int fila, int col) {
    switch (premio) {
    case ePremio::line: return fila == 2;
    case ePremio::column: return col == 2;
    case ePremio::diagonal: return fila == col;
    case ePremio::corners: return (fila == 0 || fila == 4) && (col == 0 || col == 4);
    case ePremio::outline: return fila == 0 || fila == 4 || col == 0 || col == 4;
    case ePremio::bingo:
    case ePremio::custom_bingo: return true;
    }
    return false;
}

// Distance outside a rounded rectangle (negative inside).
float DistRedondeado(float x, float y, float x0, float y0, float x1, float y1, float radio) {
    // Anywhere in the core the result is exactly -radio, not the true depth; that is enough
    // because HacerIcono uses just the half pixel on either side of the edge.
    const float cx = std::clamp(x, x0 + radio, x1 - radio);
    const float cy = std::clamp(y, y0 + radio, y1 - radio);
    return std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy)) - radio;
}

engine::TextureRef HacerIcono(ePremio premio, bool vacio = false) {
    std::vector<std::uint8_t> px(static_cast<size_t>(kLadoIcono * kLadoIcono * 4), 0);
    const engine::Color carton{1, 1, 1, 1};
    const engine::Color vacia = engine::Color::Hex(0xD9D4EC);
    const engine::Color lit = engine::Color::Hex(0xF5B700);
    // `paso` is (128 - 12 - 8) / 5 = 21.6 pixels, so the grid runs from 10 to 118, 4 pixels inside
    // the card.
    const float margen = 6.0f, paso = (kLadoIcono - 2 * margen - 8.0f) / 5.0f;
    for (int y = 0; y < kLadoIcono; ++y) {
        for (int x = 0; x < kLadoIcono; ++x) {
            const float fx = static_cast<float>(x) + 0.5f, fy = static_cast<float>(y) + 0.5f;
            const float dCarton =
                DistRedondeado(fx, fy, margen, margen, kLadoIcono - margen, kLadoIcono - margen, 14.0f);
            const float aCarton = 1.0f - Suave(-0.5f, 0.5f, dCarton);
            if (aCarton <= 0.0f)
                continue;
            engine::Color col = carton.WithAlpha(aCarton);
            const float ox = fx - margen - 4.0f, oy = fy - margen - 4.0f;
            // floor, because a bare cast would turn -0.5 / 21.6 into 0 and count the strip before
            // the grid as the first cell.
            const int c = static_cast<int>(std::floor(ox / paso)), f = static_cast<int>(std::floor(oy / paso));
            if (c >= 0 && c < 5 && f >= 0 && f < 5) {
                const float x0 = margen + 4.0f + static_cast<float>(c) * paso + 1.5f;
                const float y0 = margen + 4.0f + static_cast<float>(f) * paso + 1.5f;
                const float d = DistRedondeado(fx, fy, x0, y0, x0 + paso - 3.0f, y0 + paso - 3.0f, 3.5f);
                const float a = 1.0f - Suave(-0.5f, 0.5f, d);
                col = engine::Color::Lerp(col, (!vacio && CeldaDePremio(premio, f, c) ? lit : vacia).WithAlpha(aCarton),
                                          a);
            }
            Poner(px, kLadoIcono, x, y, col);
        }
    }
    return engine::MakeTexture(kLadoIcono, kLadoIcono, std::move(px));
}

} // namespace

engine::Color TexturasMesa::ColorColumna(int32_t columna) {
    static constexpr std::array<engine::Color, 5> kColores{
        engine::Color::Hex(0x2F6BFF), // B blue
        engine::Color::Hex(0xE53935), // I red
        engine::Color::Hex(0xB8C2CC), // N silver
        engine::Color::Hex(0x22B35B), // G green
        engine::Color::Hex(0xFFC61A), // O yellow
    };
    return kColores[static_cast<size_t>(std::clamp(columna, 0, 4))];
}

std::string TexturasMesa::NombreBola(int32_t columna) { return "bola:" + std::to_string(std::clamp(columna, 0, 4)); }

engine::TextureRef TexturasMesa::Bola(int32_t columna) {
    static std::array<engine::TextureRef, 5> cache;
    auto& t = cache[static_cast<size_t>(std::clamp(columna, 0, 4))];
    if (!t)
        t = HacerBola(std::clamp(columna, 0, 4));
    return t;
}

engine::TextureRef TexturasMesa::PorNombre(const std::string& nombre) {
    // The length is tested first, so nombre[5] exists; "bola:5" and "bola:12" both give nullptr.
    if (nombre.size() == 6 && nombre.rfind("bola:", 0) == 0 && nombre[5] >= '0' && nombre[5] <= '4')
        return Bola(nombre[5] - '0');
    return nullptr;
}

engine::TextureRef TexturasMesa::IconoPremio(ePremio premio) {
    static std::array<engine::TextureRef, 7> cache;
    // The enum's value is the slot. A negative one would become a huge size_t, so a single test
    // covers both ends; a value of 7 or more needs a larger array to get an icon.
    const auto i = static_cast<size_t>(premio);
    if (i >= cache.size())
        return nullptr;
    if (!cache[i])
        cache[i] = HacerIcono(premio);
    return cache[i];
}

engine::TextureRef TexturasMesa::Fondo() {
    static engine::TextureRef cache;
    if (cache)
        return cache;
    constexpr int w = 90, h = 160;
    std::vector<std::uint8_t> px(static_cast<size_t>(w * h * 4), 0);
    const engine::Color arriba = engine::Color::Hex(0x0B1033), abajo = engine::Color::Hex(0x3A1460);
    const engine::Color brillo = engine::Color::Hex(0x5A2A9A);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const float t = static_cast<float>(y) / static_cast<float>(h - 1);
            engine::Color c = engine::Color::Lerp(arriba, abajo, t * t * (3.0f - 2.0f * t));
            // A soft purple glow behind the cards.
            const float dx = (static_cast<float>(x) - w * 0.5f) / (w * 0.6f);
            const float dy = (static_cast<float>(y) - h * 0.58f) / (h * 0.35f);
            // The glow is an ellipse centred at (45, 92.8) with radii of 54 and 56 pixels; the
            // share of `brillo` is 0.35 at its middle and about 0.13 one radius out.
            const float g = std::exp(-(dx * dx + dy * dy)) * 0.35f;
            c = engine::Color::Lerp(c, brillo, g);
            Poner(px, w, x, y, c.WithAlpha(1.0f));
        }
    }
    cache = engine::MakeTexture(w, h, std::move(px));
    return cache;
}

engine::TextureRef TexturasMesa::IconoSonido() {
    static engine::TextureRef cache;
    if (!cache)
        cache = HacerSilueta(Altavoz);
    return cache;
}

engine::TextureRef TexturasMesa::IconoVoces() {
    static engine::TextureRef cache;
    if (!cache)
        cache = HacerSilueta(Bocadillo);
    return cache;
}

// `line` just fills the argument: with `vacio` set, no cell is lit whatever the prize.
engine::TextureRef TexturasMesa::IconoCarton() {
    static engine::TextureRef cache;
    if (!cache)
        cache = HacerIcono(ePremio::line, true);
    return cache;
}
