// Build-time generator of sample house-ad creatives, one set for every ad format, all about this
// game or made-up items. scripts/seed-house-ads adds them to a bingo-cloud.
// Usage: adgen <asset dir> <bold font path>   (writes <dir>/house-ads/*.png)
#include <cstdio>
#include <filesystem>
#include <string>

#include "Canvas.h"

using namespace picgen;

namespace {

// Shared palette. The helpers below draw kShadow first and slightly offset, so that the shape or
// text painted next covers most of it.
const Rgba kWhite = Rgba::Hex(0xFFFFFF);
const Rgba kInk = Rgba::Hex(0x2A1B6E);
const Rgba kGold = Rgba::Hex(0xF7B733);
const Rgba kShadow = Rgba::Hex(0x000000, 0.25f);

// One picture in the making. The helpers paint straight onto the canvas, so call order is layer
// order: what is drawn later covers what was drawn earlier. ok turns false when a text drawn in
// its own colour fails and never turns true again, so checking it once after a whole scene is
// enough.
struct Drawing {
    Canvas canvas;
    std::string font;
    bool ok = true;

    Drawing(int w, int h, std::string fontPath) : canvas(w, h), font(std::move(fontPath)) {}
    float W() const { return float(canvas.Width()); }
    float H() const { return float(canvas.Height()); }

    // The shadow copy goes first, 5% of the size to the right and 6% down; its result is ignored
    // because the same text and font follow at once. The call stands before "&& ok" so that the
    // text is still drawn after an earlier failure.
    void Text(const std::string& text, float cx, float cy, float size, Rgba c) {
        canvas.Text(font, text, cx + size * 0.05f, cy + size * 0.06f, size, kShadow);
        ok = canvas.Text(font, text, cx, cy, size, c) && ok;
    }
    // Covers the whole canvas, so a scene must call it before anything else.
    void Backdrop(uint32_t top, uint32_t bottom) {
        canvas.RoundRectGradient(0, 0, W(), H(), 0, Rgba::Hex(top), Rgba::Hex(bottom));
        // Soft light discs give the flat backdrop some depth.
        canvas.Circle(W() * 0.15f, H() * 0.2f, H() * 0.35f, Rgba::Hex(0xFFFFFF, 0.06f));
        canvas.Circle(W() * 0.9f, H() * 0.85f, H() * 0.45f, Rgba::Hex(0xFFFFFF, 0.05f));
    }
    // A bingo ball with its number.
    void Ball(float cx, float cy, float r, uint32_t colour, const std::string& number) {
        // Painted from back to front: shadow, coloured disc, white centre, highlight, number. The
        // number goes last, or the white disc would hide it.
        canvas.Circle(cx + r * 0.08f, cy + r * 0.1f, r, kShadow);
        canvas.Circle(cx, cy, r, Rgba::Hex(colour));
        canvas.Circle(cx, cy, r * 0.62f, kWhite);
        canvas.Circle(cx - r * 0.35f, cy - r * 0.4f, r * 0.18f, Rgba::Hex(0xFFFFFF, 0.7f));
        ok = canvas.Text(font, number, cx, cy, r * 0.62f, kInk) && ok;
    }
    // cx and cy are the centre, while the canvas takes the top left corner, hence the halves
    // subtracted. A corner radius of h / 2 rounds the ends fully.
    void Button(const std::string& label, float cx, float cy, float w, float h) {
        canvas.RoundRect(cx - w / 2, cy - h / 2 + h * 0.08f, w, h, h / 2, kShadow);
        canvas.RoundRectGradient(cx - w / 2, cy - h / 2, w, h, h / 2, Rgba::Hex(0xFFD45C), Rgba::Hex(0xF39C12));
        ok = canvas.Text(font, label, cx, cy, h * 0.5f, kInk) && ok;
    }
    // A small 5×5 card, some numbers dabbed.
    void Card(float x, float y, float size, uint32_t colour, int seed) {
        // Here x and y are the top left corner, unlike in Ball and Button. The card is 1.15 times
        // as high as wide: the grid starts at 0.2 of the size and is 0.9 high, which leaves 0.05
        // below it.
        canvas.RoundRect(x + size * 0.03f, y + size * 0.04f, size, size * 1.15f, size * 0.08f, kShadow);
        canvas.RoundRect(x, y, size, size * 1.15f, size * 0.08f, Rgba::Hex(colour));
        const float cell = size * 0.9f / 5;
        const float left = x + size * 0.05f, top = y + size * 0.2f;
        ok = canvas.Text(font, "BINGO", x + size / 2, y + size * 0.1f, size * 0.14f, kWhite) && ok;
        for (int row = 0; row < 5; ++row) {
            for (int col = 0; col < 5; ++col) {
                const float cx = left + cell * (col + 0.5f), cy = top + cell * (row + 0.5f);
                canvas.RoundRect(cx - cell * 0.45f, cy - cell * 0.45f, cell * 0.9f, cell * 0.9f, cell * 0.15f, kWhite);
                // Dabs every fourth cell, counted row by row, and the centre cell whatever the
                // seed. Seed 1 dabs columns 3 of row 0 and 2 of row 1, since 3 + 1 and 7 + 1
                // divide by 4; seeds 0 to 3 give four different patterns.
                if ((row * 5 + col + seed) % 4 == 0 || (row == 2 && col == 2))
                    canvas.Circle(cx, cy, cell * 0.36f, Rgba::Hex(0xE84118, 0.85f));
            }
        }
    }
};

constexpr uint32_t kBallColours[] = {0x2E86DE, 0xE84118, 0xA4B0BE, 0x44BD32, 0xF5C518};

// Measures follow the height, so the parts keep their proportions. At 640x100 the balls sit at x =
// 55 and 130 with radius 36, just apart, and carry 7 and 26; the button ends 25 pixels before the
// right edge.
void Banner(Drawing& d, const std::string& line) {
    d.Backdrop(0x5B2A86, 0x2A1B6E);
    const float h = d.H();
    for (int i = 0; i < 2; ++i)
        d.Ball(h * (0.55f + 0.75f * float(i)), h * 0.5f, h * 0.36f, kBallColours[i], std::to_string(7 + 19 * i));
    d.Text("BINGO 75", d.W() * 0.5f, h * 0.32f, h * 0.34f, kGold);
    d.Text(line, d.W() * 0.5f, h * 0.72f, h * 0.17f, kWhite);
    d.Button("PLAY", d.W() - h * 0.95f, h * 0.5f, h * 1.4f, h * 0.56f);
}

// The second card starts at 0.45 of the height, before the first one ends at 0.7, so it overlaps
// the first like a fanned hand.
void CollapsibleBanner(Drawing& d) {
    d.Backdrop(0x1E6F5C, 0x12403A);
    const float h = d.H();
    d.Card(h * 0.1f, h * 0.1f, h * 0.6f, 0x2E86DE, 1);
    d.Card(h * 0.45f, h * 0.16f, h * 0.6f, 0xE84118, 2);
    d.Text("TONIGHT: BINGO NIGHT", d.W() * 0.66f, h * 0.24f, h * 0.13f, kGold);
    d.Text("Big prizes in every room", d.W() * 0.66f, h * 0.46f, h * 0.1f, kWhite);
    d.Button("JOIN A ROOM", d.W() * 0.66f, h * 0.74f, h * 1.4f, h * 0.28f);
}

// One frame of the interstitial's animation: a ball drops in and the card fills.
void Interstitial(Drawing& d, int frame) {
    // Only the card's dabs and the ball's height, colour and number depend on the frame; the rest
    // must stay put or the animation would jitter.
    d.Backdrop(0x3B1C8C, 0x120B38);
    const float w = d.W(), h = d.H();
    d.Text("BINGO 75", w / 2, h * 0.1f, w * 0.16f, kGold);
    d.Text("A new game every minute", w / 2, h * 0.18f, w * 0.055f, kWhite);
    d.Card(w * 0.2f, h * 0.42f, w * 0.6f, 0x8E44AD, frame);
    static const char* kNumbers[] = {"12", "27", "44", "61"};
    // At 1280 high the ball sinks 44.8 pixels a frame. In frame 3 its lower edge passes the card's
    // top edge, so the ball has to be drawn after the card.
    const float drop = h * (0.22f + 0.035f * float(frame));
    d.Ball(w / 2, drop + w * 0.1f, w * 0.11f, kBallColours[frame % 5], kNumbers[frame % 4]);
    d.Text("Four free cards every day", w / 2, h * 0.86f, w * 0.05f, kWhite);
    d.Button("PLAY NOW", w / 2, h * 0.93f, w * 0.55f, h * 0.06f);
}

// The two cards meet at the middle of the width, the right one 2% of the height lower. Their seeds
// differ so that they do not show the same dabs.
void Rewarded(Drawing& d, const std::string& title, const std::string& prize, const std::string& line, uint32_t top,
              uint32_t bottom) {
    d.Backdrop(top, bottom);
    const float w = d.W(), h = d.H();
    d.Text(title, w / 2, h * 0.12f, w * 0.1f, kWhite);
    d.canvas.Circle(w / 2, h * 0.45f, w * 0.36f, Rgba::Hex(0xFFFFFF, 0.08f));
    d.Card(w * 0.14f, h * 0.32f, w * 0.36f, 0x2E86DE, 0);
    d.Card(w * 0.5f, h * 0.34f, w * 0.36f, 0x44BD32, 3);
    d.Text(prize, w / 2, h * 0.68f, w * 0.17f, kGold);
    d.Text(line, w / 2, h * 0.78f, w * 0.05f, kWhite);
}

// The app-open ad: a made-up accessory for the game.
void AppOpen(Drawing& d) {
    d.Backdrop(0x3A1F5D, 0x140A26);
    const float w = d.W(), h = d.H();
    d.Text("NEW", w / 2, h * 0.1f, w * 0.1f, kWhite);
    d.Text("GOLDEN DABBER", w / 2, h * 0.18f, w * 0.1f, kGold);
    // The dabber: a round bottle with a cap and a fresh dab beside it.
    d.canvas.RoundRect(w * 0.36f + w * 0.02f, h * 0.3f + w * 0.02f, w * 0.28f, h * 0.36f, w * 0.1f, kShadow);
    d.canvas.RoundRectGradient(w * 0.36f, h * 0.3f, w * 0.28f, h * 0.36f, w * 0.1f, Rgba::Hex(0xFFE08A),
                               Rgba::Hex(0xD4A017));
    // The cap reaches from 0.25 to 0.32 of the height and the bottle begins at 0.3, so the cap is
    // drawn second to cover the joint.
    d.canvas.RoundRect(w * 0.4f, h * 0.25f, w * 0.2f, h * 0.07f, w * 0.04f, Rgba::Hex(0x7A4B00));
    d.canvas.RoundRect(w * 0.42f, h * 0.4f, w * 0.05f, h * 0.2f, w * 0.025f, Rgba::Hex(0xFFFFFF, 0.35f));
    d.canvas.Circle(w * 0.78f, h * 0.6f, w * 0.08f, Rgba::Hex(0xF7B733, 0.9f));
    d.canvas.Circle(w * 0.78f, h * 0.6f, w * 0.05f, Rgba::Hex(0xFFE08A, 0.9f));
    d.Text("Dab in style, game after game", w / 2, h * 0.76f, w * 0.05f, kWhite);
    d.Button("SEE IT", w / 2, h * 0.86f, w * 0.45f, h * 0.06f);
}

// Uses a rounded panel in place of Backdrop, which would fill the corners too.
void NativeIcon(Drawing& d) {
    d.canvas.RoundRectGradient(0, 0, d.W(), d.H(), d.W() * 0.2f, Rgba::Hex(0x7B3FC4), Rgba::Hex(0x2A1B6E));
    d.Ball(d.W() / 2, d.H() / 2, d.W() * 0.36f, 0xF7B733, "75");
}

void NativeImage(Drawing& d) {
    d.Backdrop(0x2E86DE, 0x1B4F8A);
    const float h = d.H();
    d.Card(h * 0.06f, h * 0.12f, h * 0.5f, 0xE84118, 1);
    d.Card(h * 0.36f, h * 0.2f, h * 0.5f, 0x44BD32, 2);
    d.Text("BINGO NIGHTS", d.W() * 0.73f, h * 0.4f, h * 0.1f, kGold);
    d.Text("with your friends", d.W() * 0.73f, h * 0.56f, h * 0.07f, kWhite);
}

} // namespace

// Exit codes: 2 for wrong arguments, 1 when the folder, the font or a file failed, 0 when every
// picture was written.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: adgen <asset dir> <bold font path>\n");
        return 2;
    }
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(argv[1]) / "house-ads";
    std::error_code ec;
    // A folder that already exists is no error, so the tool can run again over its earlier output.
    fs::create_directories(dir, ec);
    if (ec) {
        std::fprintf(stderr, "adgen: cannot create %s: %s\n", dir.c_str(), ec.message().c_str());
        return 1;
    }
    const std::string font = argv[2];
    int failures = 0;
    // Draws and writes one picture. A failure is counted and the next picture still gets its turn,
    // so one run reports all the problems; after a font failure the PNG is written nevertheless,
    // and only the exit code tells.
    auto make = [&](const std::string& name, int w, int h, auto draw) {
        Drawing d(w, h, font);
        draw(d);
        if (!d.ok) {
            std::fprintf(stderr, "adgen: cannot read font %s\n", font.c_str());
            ++failures;
        }
        if (!d.canvas.WritePng((dir / name).string())) {
            std::fprintf(stderr, "adgen: cannot write %s\n", name.c_str());
            ++failures;
        }
    };
    make("banner_0.png", 640, 100, [](Drawing& d) { Banner(d, "Play with friends tonight"); });
    make("banner_1.png", 640, 100, [](Drawing& d) { Banner(d, "Four free cards every day"); });
    make("banner_collapsible.png", 640, 200, CollapsibleBanner);
    for (int frame = 0; frame < 4; ++frame)
        make("interstitial_" + std::to_string(frame) + ".png", 720, 1280,
             [frame](Drawing& d) { Interstitial(d, frame); });
    make("rewarded.png", 720, 1280,
         [](Drawing& d) { Rewarded(d, "WATCH AND WIN", "+4 CARDS", "Keep playing for free", 0x0F7B6C, 0x07332D); });
    make("rewarded_interstitial.png", 720, 1280,
         [](Drawing& d) { Rewarded(d, "BONUS ROUND", "+10 BALLS", "More balls in solo games", 0xC0392B, 0x4A0F0A); });
    make("app_open.png", 720, 1280, AppOpen);
    make("native_icon.png", 128, 128, NativeIcon);
    make("native_image.png", 600, 314, NativeImage);
    return failures == 0 ? 0 : 1;
}
