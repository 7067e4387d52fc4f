#include "engine/Label.h"

#include "engine/Engine.h"
#include "engine/Node.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace engine {
namespace {

// Measures are in whole pixels. The lines' full height counts: the game's font fills its line box
// from its accents down to its descenders.
constexpr float kSlack = 1.0f;
// Below the floor, the last resort shrinks no further than this.
constexpr float kSmallestFontSize = 6.0f;

Vec2 Measure(std::string_view text, float fontSize, bool bold, float wrapWidth) {
    if (Engine* engine = Engine::TryGet())
        return engine->MeasureText(text, fontSize, bold, wrapWidth);
    return EstimateTextSize(text, fontSize, bold, wrapWidth);
}

bool Inside(Vec2 size, Vec2 box) {
    const bool w = box.x <= 0.0f || size.x <= box.x + kSlack;
    const bool h = box.y <= 0.0f || size.y <= box.y + kSlack;
    return w && h;
}

// Wrapping breaks between words only: every word must fit the width on its own.
bool WordsFit(std::string_view text, float fontSize, bool bold, float width) {
    if (width <= 0.0f)
        return true;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t end = text.find_first_of(" \n", i);
        const std::string_view word = text.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i);
        if (!word.empty() && Measure(word, fontSize, bold, 0.0f).x > width + kSlack)
            return false;
        if (end == std::string_view::npos)
            break;
        i = end + 1;
    }
    return true;
}

struct Attempt {
    bool ok = false;
    Vec2 size{};
};

Attempt Try(const std::string& text, float fontSize, bool bold, bool wrapped, Vec2 box) {
    Attempt a;
    a.size = Measure(text, fontSize, bold, wrapped ? box.x : 0.0f);
    a.ok = Inside(a.size, box) && (!wrapped || WordsFit(text, fontSize, bold, box.x));
    return a;
}

// The largest whole size in [low, high] (`high` itself first) that fits; text grows with its size.
bool Largest(const std::string& text, float high, float low, bool bold, bool wrapped, Vec2 box, FittedText& out) {
    if (high < low)
        return false;
    if (Attempt a = Try(text, high, bold, wrapped, box); a.ok) {
        out = {high, wrapped, true, a.size};
        return true;
    }
    int hi = static_cast<int>(std::ceil(high)) - 1;    // sizes known not to fit lie above hi
    int lo = static_cast<int>(std::ceil(low - 1e-3f)); // 0.6 × 50 is 30.000001 in floats
    bool found = false;
    while (lo <= hi) {
        const int mid = lo + (hi - lo + 1) / 2;
        if (Attempt a = Try(text, float(mid), bold, wrapped, box); a.ok) {
            out = {float(mid), wrapped, true, a.size};
            found = true;
            lo = mid + 1;
        } else {
            hi = mid - 1;
        }
    }
    return found;
}

FittedText FitInBox(const std::string& text, float fontSize, bool bold, bool wrap, Vec2 box) {
    FittedText out{fontSize, wrap, true, {}};
    if (text.empty() || fontSize <= 0.0f)
        return out;
    const float floor = Label::FloorFontSize(fontSize);
    if (!wrap && Largest(text, fontSize, floor, bold, false, box, out))
        return out;
    if (Largest(text, fontSize, floor, bold, true, box, out))
        return out;
    if (!Largest(text, floor - 1.0f, kSmallestFontSize, bold, true, box, out)) {
        out.fontSize = std::min(fontSize, kSmallestFontSize);
        out.wrap = true;
        out.size = Measure(text, out.fontSize, bold, box.x);
    }
    out.fits = false;
    return out;
}

} // namespace

Vec2 Label::PreferredSize() const {
    float wrapWidth = wrap ? GetNode().size.x : 0.0f;
    return Measure(text, fontSize, bold, wrapWidth);
}

float Label::FloorFontSize(float size) { return std::min(size, std::max(kMinFontSize, size * kMinFontShare)); }

FittedText Label::Fit() const {
    const Engine* engine = Engine::TryGet();
    FitKey key{text, fontSize, bold, wrap, GetNode().size, engine ? engine->MetricsVersion() : 0};
    if (key == m_fitKey)
        return m_fitted;
    m_fitted = FitInBox(text, fontSize, bold, wrap, key.box);
    m_fitKey = std::move(key);
    return m_fitted;
}

} // namespace engine
