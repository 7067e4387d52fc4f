#pragma once
// Drawing: the engine turns the active node tree into a DrawList once a frame and hands it to
// the Renderer. Every length in a command is in world design pixels.

#include "engine/Texture.h"
#include "engine/Types.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class Node;
class Scene;

struct DrawCmd {
    enum class Kind { Shape, Texture, Text };
    Kind kind = Kind::Shape;

    // World quad: the rect's centre, its size (scale applied) and rotation (degrees, clockwise).
    Vec2 center{};
    Vec2 size{};
    float rotation = 0.0f;
    /// Tint with the accumulated CanvasGroup alpha multiplied into `color.a`.
    Color color = Color::White();

    // Shape / texture.
    ShapeKind shape = ShapeKind::Rect;
    float cornerRadius = 0.0f;
    float ringThickness = 0.0f;
    std::string texturePath; // asset path
    TextureRef texture;      // run-time pixels (wins over texturePath)
    bool preserveAspect = false;
    float fillAmount = 1.0f;
    FillMethod fillMethod = FillMethod::Horizontal;

    // Text.
    std::string text;
    float fontSize = 0.0f;
    bool bold = false;
    TextAlign align = TextAlign::Center;
    TextVAlign valign = TextVAlign::Middle;
    bool wrap = false;
    Color outlineColor = Color::Black();
    float outlineWidth = 0.0f;
    bool shadow = false;
    Color shadowColor{0, 0, 0, 0.5f};
    Vec2 shadowOffset{};

    // Clipping (ScrollList): draw only inside clipRect when `clip` is set.
    bool clip = false;
    Rect clipRect{};

    /// The node that made the command (for tests and debugging; valid during Render only).
    const Node* node = nullptr;
};

struct DrawList {
    std::vector<DrawCmd> commands;
    Vec2 designSize = kDesignSize;
    Rect safeArea{0, 0, kDesignSize.x, kDesignSize.y};
    Color clearColor = Color::Black();

    void Clear() { commands.clear(); }
    std::size_t Size() const { return commands.size(); }
};

/// Measures texts the way they are drawn. The engine asks its measurer first (set for headless
/// runs too, so they lay texts out as the window does), then its renderer.
class TextMeasurer {
public:
    virtual ~TextMeasurer() = default;
    /// The size a text takes (wrapped to `wrapWidth` when > 0), in design pixels.
    virtual Vec2 MeasureText(std::string_view text, float fontSize, bool bold, float wrapWidth = 0.0f) = 0;
};

/// Draws a DrawList. Implementations: NullRenderer here; the SDL window and offscreen PNG
/// renderers in bingo_engine_sdl.
class Renderer {
public:
    virtual ~Renderer() = default;
    virtual void Render(const DrawList& list) = 0;
    /// False for a renderer that draws nothing: the engine then builds no draw list (it hands
    /// over an empty one) and only lays the scroll lists out, as building one would.
    virtual bool WantsDrawList() const { return true; }
    /// The size a text takes (wrapped to `wrapWidth` when > 0). The default is an estimate from
    /// the font size, used headless.
    virtual Vec2 MeasureText(std::string_view text, float fontSize, bool bold, float wrapWidth = 0.0f);
};

/// The estimate behind Renderer::MeasureText: 0.55 em per code point (0.6 bold), 1.2 em lines.
Vec2 EstimateTextSize(std::string_view text, float fontSize, bool bold, float wrapWidth = 0.0f);

/// What a NullRenderer asks of the engine: no draw list (headless runs), or every frame's list,
/// whose commands it counts (tests of what would be drawn).
enum class NullDrawLists { Skip, Count };

/// Draws nothing; counts frames (and commands, when it takes the lists).
class NullRenderer final : public Renderer {
public:
    explicit NullRenderer(NullDrawLists lists = NullDrawLists::Skip) : m_lists(lists) {}
    bool WantsDrawList() const override { return m_lists == NullDrawLists::Count; }
    void Render(const DrawList& list) override {
        ++m_frames;
        m_lastCount = list.Size();
        m_total += list.Size();
    }
    std::uint64_t FramesRendered() const { return m_frames; }
    std::size_t LastCommandCount() const { return m_lastCount; }
    std::uint64_t TotalCommands() const { return m_total; }

private:
    NullDrawLists m_lists;
    std::uint64_t m_frames = 0;
    std::size_t m_lastCount = 0;
    std::uint64_t m_total = 0;
};

/// Builds the draw list of a scene tree: nodes in draw order, inactive subtrees skipped,
/// CanvasGroup alpha multiplied down, ScrollList children clipped.
void BuildDrawList(Node& root, DrawList& out);
/// Lays out the scroll lists that BuildDrawList of the two scene roots would reach, enclosing
/// lists first, building nothing.
void LayOutDrawnLists(const Node& activeRoot, const Node& persistentRoot);

} // namespace engine
