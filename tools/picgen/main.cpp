// Build-time generator of the game's pictures: the default avatar, eight bot characters and the icon.
// Usage: picgen <asset dir> <bold font path>   (writes <dir>/pictures/*.png)
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "Canvas.h"

using namespace picgen;

namespace {

// The characters below mix C with literal pixel coordinates laid out for a size of 256, so
// changing S alone would move the centred parts and leave the others behind.
constexpr float S = 256.0f; // avatar size
constexpr float C = S / 2;  // centre

const Rgba kWhite = Rgba::Hex(0xFFFFFF);
const Rgba kInk = Rgba::Hex(0x2B2233);
const Rgba kCheek = Rgba::Hex(0xFF7F9E, 0.55f);

// Has to come first in a character: the disc of radius 128 reaches all four canvas edges and would
// paint over anything already there. The corners outside it are left untouched.
void Background(Canvas& c, uint32_t rgb) {
    c.Circle(C, C, C, Rgba::Hex(rgb));
    // A soft lighter disc gives the flat style a little depth.
    c.Circle(C - 30, C - 34, C * 0.55f, Rgba::Hex(0xFFFFFF, 0.10f));
}

// s takes the values -1 and +1, which mirrors the eyes about the centre: spacing 32 puts them at x
// = 96 and 160. The shine is not mirrored but sits up and to the right in both eyes, so the light
// seems to come from one side.
void Eyes(Canvas& c, float y, float spacing, float r, bool shine = true) {
    for (int s = -1; s <= 1; s += 2) {
        const float x = C + s * spacing;
        c.Circle(x, y, r, kInk);
        if (shine)
            c.Circle(x + r * 0.35f, y - r * 0.35f, r * 0.35f, kWhite);
    }
}

// y is the lowest point of the curve's centre line, not the centre of the arc. With y pointing
// down, angles 25 to 155 pass through 90 at the bottom, so y = 182 and r = 14 centre the arc at
// 168 and let it sag to 182.
void Smile(Canvas& c, float y, float r, float thickness) { c.Arc(C, y - r, r, thickness, 25, 155, kInk); }

void Cheeks(Canvas& c, float y, float spacing, float r) {
    c.Ellipse(C - spacing, y, r, r * 0.7f, kCheek);
    c.Ellipse(C + spacing, y, r, r * 0.7f, kCheek);
}

// Later shapes cover earlier ones, so the ears go down before the head. Their lower corners fall
// inside the head ellipse, which hides the joint and leaves the tips at y = 38 standing above its
// top edge at 66.
void Cat(Canvas& c) {
    Background(c, 0x2EC4B6);
    const Rgba fur = Rgba::Hex(0xF4A259);
    const Rgba inner = Rgba::Hex(0xFFC9D6);
    c.Triangle(62, 120, 74, 38, 122, 84, fur);
    c.Triangle(194, 120, 182, 38, 134, 84, fur);
    c.Triangle(76, 104, 82, 58, 110, 86, inner);
    c.Triangle(180, 104, 174, 58, 146, 86, inner);
    c.Ellipse(C, 142, 84, 76, fur);
    c.Ellipse(C, 168, 38, 28, Rgba::Hex(0xFFE8CC));
    Eyes(c, 128, 32, 11);
    c.Triangle(118, 152, 138, 152, 128, 163, Rgba::Hex(0xE56B8C));
    for (int s = -1; s <= 1; s += 2) {
        c.Line(C + s * 44, 160, C + s * 92, 150, 3, kInk);
        c.Line(C + s * 44, 170, C + s * 92, 174, 3, kInk);
    }
    // Two arcs side by side form the mouth. Their inner ends stop near x = 127.4 and 128.6, and
    // the round caps of the 4 pixel stroke close that gap.
    c.Arc(C - 10, 166, 10, 4, 20, 160, kInk);
    c.Arc(C + 10, 166, 10, 4, 20, 160, kInk);
}

void Bear(Canvas& c) {
    Background(c, 0x8AC926);
    const Rgba fur = Rgba::Hex(0x9C6644);
    c.Circle(68, 70, 30, fur);
    c.Circle(188, 70, 30, fur);
    c.Circle(68, 70, 16, Rgba::Hex(0xE6B89C));
    c.Circle(188, 70, 16, Rgba::Hex(0xE6B89C));
    c.Circle(C, 140, 86, fur);
    c.Ellipse(C, 168, 42, 32, Rgba::Hex(0xE6B89C));
    Eyes(c, 124, 34, 10);
    c.Ellipse(C, 154, 14, 10, kInk);
    Smile(c, 182, 14, 4);
    Cheeks(c, 150, 58, 12);
}

void Robot(Canvas& c) {
    Background(c, 0xFFCA3A);
    const Rgba metal = Rgba::Hex(0x8EA8C3);
    c.Line(C, 60, C, 30, 6, Rgba::Hex(0x5A6B7D));
    c.Circle(C, 28, 12, Rgba::Hex(0xFF595E));
    c.RoundRect(30, 110, 20, 50, 8, Rgba::Hex(0x5A6B7D));
    c.RoundRect(206, 110, 20, 50, 8, Rgba::Hex(0x5A6B7D));
    c.RoundRect(46, 58, 164, 150, 30, metal);
    c.RoundRect(66, 92, 124, 56, 22, Rgba::Hex(0x2B3A4A));
    for (int s = -1; s <= 1; s += 2) {
        c.Circle(C + s * 30, 120, 15, Rgba::Hex(0x5CF2FF));
        c.Circle(C + s * 30 + 5, 115, 5, kWhite);
    }
    c.RoundRect(86, 166, 84, 22, 10, Rgba::Hex(0x2B3A4A));
    // Bars at x = 107, 128 and 149 split the 84 pixel mouth into four parts of 21.
    for (int i = 1; i < 4; ++i)
        c.Line(86 + i * 21, 170, 86 + i * 21, 184, 3, metal);
}

void Frog(Canvas& c) {
    Background(c, 0xFF99C8);
    const Rgba skin = Rgba::Hex(0x52B788);
    c.Circle(84, 82, 34, skin);
    c.Circle(172, 82, 34, skin);
    c.Ellipse(C, 152, 100, 72, skin);
    for (int s = -1; s <= 1; s += 2) {
        c.Circle(C + s * 44, 82, 24, kWhite);
        c.Circle(C + s * 44, 86, 13, kInk);
        c.Circle(C + s * 44 + 5, 81, 5, kWhite);
    }
    c.Arc(C, 120, 62, 6, 30, 150, kInk);
    Cheeks(c, 160, 70, 14);
    c.Circle(C - 10, 134, 3, Rgba::Hex(0x2D6A4F));
    c.Circle(C + 10, 134, 3, Rgba::Hex(0x2D6A4F));
}

void Penguin(Canvas& c) {
    Background(c, 0x6EC6FF);
    c.Ellipse(C, 138, 88, 90, Rgba::Hex(0x1F2633));
    c.Circle(C - 30, 142, 40, kWhite);
    c.Circle(C + 30, 142, 40, kWhite);
    c.Ellipse(C, 172, 56, 40, kWhite);
    Eyes(c, 136, 30, 10);
    c.Triangle(110, 160, 146, 160, 128, 184, Rgba::Hex(0xFF9F1C));
    Cheeks(c, 168, 58, 11);
}

void Panda(Canvas& c) {
    Background(c, 0x9B5DE5);
    const Rgba black = Rgba::Hex(0x1F1F24);
    c.Circle(66, 70, 30, black);
    c.Circle(190, 70, 30, black);
    c.Circle(C, 140, 88, kWhite);
    for (int s = -1; s <= 1; s += 2) {
        c.Ellipse(C + s * 36, 128, 22, 28, black);
        c.Circle(C + s * 34, 124, 9, kWhite);
        c.Circle(C + s * 34, 125, 5, kInk);
    }
    c.Ellipse(C, 160, 13, 9, black);
    Smile(c, 186, 14, 4);
    Cheeks(c, 162, 62, 12);
}

void Chick(Canvas& c) {
    Background(c, 0x3A86FF);
    const Rgba feather = Rgba::Hex(0xFFD23F);
    c.Ellipse(C - 10, 44, 10, 22, feather);
    c.Ellipse(C + 10, 40, 10, 24, feather);
    c.Circle(C, 142, 90, feather);
    // Drawn after the body, unlike the tufts, so the wings lie over its edge: the body starts at x
    // = 38 and the left wing spans 16 to 56.
    c.Ellipse(36, 160, 20, 34, Rgba::Hex(0xF5B700));
    c.Ellipse(220, 160, 20, 34, Rgba::Hex(0xF5B700));
    Eyes(c, 126, 32, 12);
    c.Triangle(108, 150, 148, 150, 128, 176, Rgba::Hex(0xFF7B00));
    Cheeks(c, 158, 60, 14);
}

void Monster(Canvas& c) {
    Background(c, 0xB5E48C);
    const Rgba skin = Rgba::Hex(0x7B2CBF);
    c.Line(96, 80, 74, 36, 6, skin);
    c.Line(160, 80, 182, 36, 6, skin);
    c.Circle(74, 34, 12, Rgba::Hex(0xFF70A6));
    c.Circle(182, 34, 12, Rgba::Hex(0xFF70A6));
    c.RoundRect(48, 66, 160, 154, 70, skin);
    c.Circle(C, 122, 36, kWhite);
    c.Circle(C, 126, 18, kInk);
    c.Circle(C + 7, 118, 7, kWhite);
    c.Arc(C, 150, 38, 6, 30, 150, kWhite);
    c.Triangle(110, 184, 122, 184, 116, 196, kWhite);
    c.Triangle(134, 184, 146, 184, 140, 196, kWhite);
}

void DefaultAvatar(Canvas& c) {
    c.Circle(C, C, C, Rgba::Hex(0xB8C4D6));
    const Rgba figure = Rgba::Hex(0xF2F5FA);
    c.Circle(C, 104, 46, figure);
    // Shoulders, kept inside the disc so it crops cleanly.
    c.Fill(
        0, 160, S, S,
        [](float x, float y) {
            // The ellipse is centred at (128, 250) and its top is at y = 164, so a box starting at
            // 160 loses nothing there. The disc test matters lower down: at y = 250 the ellipse
            // reaches 88 pixels to either side of the centre, but the disc just under 39.
            const float dx = (x - C) / 88.0f, dy = (y - 250.0f) / 86.0f;
            const float ox = x - C, oy = y - C;
            return dx * dx + dy * dy <= 1.0f && ox * ox + oy * oy <= C * C;
        },
        figure);
}

// A bingo ball of one column: glossy colour, a white face for the number (drawn by the game),
// and the column letter in the colour band above it.
bool Ball(Canvas& c, const std::string& font, uint32_t rgb, uint32_t dark, const char* letter) {
    const float s = float(c.Width()), r = s / 2;
    c.Circle(r, r, r, Rgba::Hex(dark));
    // Lifting the smaller colour disc leaves a dark rim of about 2.6 pixels at the top and 10.2 at
    // the bottom for r = 128, which reads as shading from above.
    c.Circle(r, r - r * 0.03f, r * 0.95f, Rgba::Hex(rgb));
    c.Ellipse(r - r * 0.55f, r - r * 0.2f, r * 0.14f, r * 0.3f, Rgba::Hex(0xFFFFFF, 0.3f));
    // The shadow sits 0.04 r lower than the white face of the same radius, so just a thin crescent
    // below the face stays visible.
    c.Circle(r, r + r * 0.18f, r * 0.54f, Rgba::Hex(0x000000, 0.12f));
    c.Circle(r, r + r * 0.14f, r * 0.54f, Rgba::Hex(0xFFFFFF));
    return c.Text(font, letter, r, r * 0.3f, r * 0.36f, Rgba::Hex(0xFFFFFF));
}

bool Icon(Canvas& c, const std::string& font) {
    const float s = float(c.Width());
    c.RoundRectGradient(0, 0, s, s, s * 0.22f, Rgba::Hex(0x2A1B6E), Rgba::Hex(0x7B2FBE));
    // Painted from back to front: the shadow is shifted down by 0.03 s, about 15 pixels at 512,
    // and the white disc leaves a gold ring 0.06 s wide, about 31 pixels.
    c.Circle(s / 2, s / 2 + s * 0.03f, s * 0.36f, Rgba::Hex(0x140C3A, 0.45f));
    c.Circle(s / 2, s / 2, s * 0.36f, Rgba::Hex(0xF7B733));
    c.Circle(s / 2, s / 2, s * 0.30f, Rgba::Hex(0xFFFFFF));
    c.Circle(s / 2 - s * 0.10f, s / 2 - s * 0.12f, s * 0.07f, Rgba::Hex(0xFFFFFF, 0.8f));
    return c.Text(font, "75", s / 2, s / 2, s * 0.30f, Rgba::Hex(0x2A1B6E));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: picgen <asset dir> <bold font path>\n");
        return 2;
    }
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(argv[1]) / "pictures";
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) {
        std::fprintf(stderr, "picgen: cannot create %s: %s\n", dir.c_str(), ec.message().c_str());
        return 1;
    }
    // save and the font checks count failures and carry on, so one run can report several problems
    // before the exit code becomes 1.
    int failures = 0;
    auto save = [&](const Canvas& c, const std::string& name) {
        if (!c.WritePng((dir / name).string())) {
            std::fprintf(stderr, "picgen: cannot write %s\n", name.c_str());
            ++failures;
        }
    };
    // The order fixes the file names: Cat at index 0 becomes bot_1.png and Monster bot_8.png.
    // Reordering swaps the pictures behind those names, and the loop bound of 8 has to follow the
    // array length.
    const std::function<void(Canvas&)> bots[] = {Cat, Bear, Robot, Frog, Penguin, Panda, Chick, Monster};
    for (int i = 0; i < 8; ++i) {
        Canvas c{int(S), int(S)};
        bots[i](c);
        save(c, "bot_" + std::to_string(i + 1) + ".png");
    }
    {
        Canvas c{int(S), int(S)};
        DefaultAvatar(c);
        save(c, "avatar_default.png");
    }
    struct BallStyle {
        const char* letter;
        uint32_t colour, dark;
    };
    const BallStyle balls[] = {{"B", 0x2E86DE, 0x1B4F8A},
                               {"I", 0xE84118, 0x8E2810},
                               {"N", 0xA4B0BE, 0x5F6B78},
                               {"G", 0x44BD32, 0x2A7520},
                               {"O", 0xF5C518, 0xA88408}};
    for (const BallStyle& b : balls) {
        Canvas c{int(S), int(S)};
        if (!Ball(c, argv[2], b.colour, b.dark, b.letter)) {
            std::fprintf(stderr, "picgen: cannot read font %s\n", argv[2]);
            ++failures;
        }
        // Lower-cases the letter by its offset from A, so B gives ball_b.png.
        std::string name = std::string("ball_") + char(b.letter[0] - 'A' + 'a') + ".png";
        save(c, name);
    }
    {
        Canvas c(512, 512);
        if (!Icon(c, argv[2])) {
            std::fprintf(stderr, "picgen: cannot read font %s\n", argv[2]);
            ++failures;
        }
        save(c, "icon.png");
    }
    return failures == 0 ? 0 : 1;
}
