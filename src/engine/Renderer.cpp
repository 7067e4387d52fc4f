/*
 * Turns a node tree into a flat list of draw commands. Walk goes depth first and hands each child
 * a copy of its parent's state: world matrix, group alpha and clip rectangle. A node's own
 * commands come before those of its children, so the order of the list is the drawing order.
 * Scroll lists are laid out during the walk, and LayOutDrawnLists applies the same visibility
 * tests when only the layout is wanted. Text size is estimated here from the number of code
 * points.
 */
#include "engine/Renderer.h"

#include "engine/Button.h"
#include "engine/CanvasGroup.h"
#include "engine/Image.h"
#include "engine/Label.h"
#include "engine/Node.h"
#include "engine/ScrollList.h"
#include "engine/TextInput.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace engine {

Vec2 Renderer::MeasureText(std::string_view text, float fontSize, bool bold, float wrapWidth) {
    return EstimateTextSize(text, fontSize, bold, wrapWidth);
}

// Splits at newlines, then wraps each line that is too wide. At size 10, not bold, a character is
// 5.5 wide: "aaaa bbbb" measures 49.5, so with wrapWidth 30 it becomes two rows of 22 and the
// result is 22 by 24.
Vec2 EstimateTextSize(std::string_view text, float fontSize, bool bold, float wrapWidth) {
    const float advance = fontSize * (bold ? 0.6f : 0.55f);
    float widest = 0.0f;
    int lines = 0;
    std::size_t start = 0;
    // `<=` lets an empty piece count: empty text is one line high, and "a\n" is two.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        std::string_view line =
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        float width = static_cast<float>(Utf8Length(line)) * advance;
        if (wrapWidth > 0.0f && width > wrapWidth) {
            // Greedy word wrap on the estimate.
            float current = 0.0f;
            int count = 1;
            std::size_t i = 0;
            while (i < line.size()) {
                std::size_t space = line.find(' ', i);
                std::string_view word =
                    line.substr(i, space == std::string_view::npos ? std::string_view::npos : space - i);
                float w = static_cast<float>(Utf8Length(word)) * advance;
                // `advance` stands for the space before the word, which the first word of a row
                // does not have.
                float needed = current > 0.0f ? current + advance + w : w;
                // A word wider than wrapWidth still gets placed when its row is empty; words are
                // never split.
                if (needed > wrapWidth && current > 0.0f) {
                    ++count;
                    widest = std::max(widest, current);
                    current = w;
                } else {
                    current = needed;
                }
                if (space == std::string_view::npos)
                    break;
                i = space + 1;
            }
            // The last row has no following word to close it, so its width is taken in here.
            widest = std::max(widest, std::min(current, wrapWidth));
            lines += count;
        } else {
            widest = std::max(widest, width);
            ++lines;
        }
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return {widest, static_cast<float>(std::max(lines, 1)) * fontSize * 1.2f};
}

namespace {

struct WalkState {
    Affine world;
    float alpha = 1.0f;
    bool clip = false;
    Rect clipRect{};
};

// The upright box around the four transformed corners. A 10 by 10 square turned by 45 degrees
// gives a box about 14.1 on each side.
Rect Bounds(const Affine& m, const Rect& r) {
    Vec2 c[4] = {m.Apply({r.x, r.y}), m.Apply({r.x + r.w, r.y}), m.Apply({r.x, r.y + r.h}),
                 m.Apply({r.x + r.w, r.y + r.h})};
    float minX = c[0].x, maxX = c[0].x, minY = c[0].y, maxY = c[0].y;
    for (auto& p : c) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    return {minX, minY, maxX - minX, maxY - minY};
}

// Splits the world matrix into centre, size and angle. (a, b) is where the local x axis ends up
// and (c, d) the y axis, so their lengths are the two scales. `uniformScale` is the mean of both,
// for lengths without a direction: scales 2 and 1 give 1.5, and a corner radius of 8 is drawn as
// 12.
void FillQuad(DrawCmd& cmd, const Node& node, const WalkState& s, float& uniformScale) {
    const Affine& m = s.world;
    Rect local = node.LocalRect();
    float sx = std::sqrt(m.a * m.a + m.b * m.b);
    float sy = std::sqrt(m.c * m.c + m.d * m.d);
    cmd.center = m.Apply(local.Center());
    cmd.size = {local.w * sx, local.h * sy};
    // An x axis scaled to nothing has no direction, so the angle is set to 0.
    cmd.rotation = (m.a == 0.0f && m.b == 0.0f) ? 0.0f : std::atan2(m.b, m.a) * 180.0f / std::numbers::pi_v<float>;
    cmd.clip = s.clip;
    cmd.clipRect = s.clipRect;
    cmd.node = &node;
    uniformScale = (sx + sy) * 0.5f;
}

// The alpha of the node's own canvas groups, multiplied into `alpha`.
float GroupAlpha(const Node& node, float alpha) {
    // Disabled groups are ignored. Each value is clamped before multiplying, so a group can only
    // fade what it holds: two groups at 0.5 leave 0.25.
    for (auto& c : node.Components())
        if (auto* group = c->As<CanvasGroup>(); group && group->enabled)
            alpha *= std::clamp(group->alpha, 0.0f, 1.0f);
    return alpha;
}

// Returning early skips the whole subtree, layouts of scroll lists included. LayOutDrawnLists
// repeats these conditions, so a change to one has to be made in both.
void Walk(Node& node, const WalkState& parent, DrawList& out) {
    if (!node.IsActiveSelf() || node.IsPendingDestroy())
        return;
    WalkState s = parent;
    s.world = parent.world * node.LocalToParentMatrix();
    s.alpha = GroupAlpha(node, parent.alpha);
    if (s.alpha <= 0.0f)
        return; // nothing below can show
    // The changed matrix stays in `s`, so the button's children shrink or grow with it, while the
    // node's own transform is untouched.
    if (auto* button = node.GetComponent<Button>(); button && button->IsPressed() && button->enabled) {
        // Pressed feedback: scale about the rect's centre, for drawing only.
        Vec2 c = node.LocalRect().Center();
        s.world = s.world * Affine::Make(c, 0.0f, {button->pressedScale, button->pressedScale}) *
                  Affine::Make(-c, 0.0f, {1, 1});
    }
    ScrollList* list = node.GetComponent<ScrollList>();
    // Comes before the children are walked, so whatever the layout changes in them is in place
    // when their matrices are read.
    if (list && list->enabled)
        list->Layout();

    // Commands follow component order: with an Image before a Label on one node, the text lands on
    // top.
    for (auto& c : node.Components()) {
        if (!c->enabled)
            continue;
        if (auto* image = c->As<Image>()) {
            float a = image->color.a * s.alpha;
            // An image that would show nothing produces no command.
            if (a <= 0.0f || image->fillAmount <= 0.0f)
                continue;
            DrawCmd cmd;
            float k = 1.0f;
            FillQuad(cmd, node, s, k);
            cmd.kind = image->HasTexture() ? DrawCmd::Kind::Texture : DrawCmd::Kind::Shape;
            cmd.color = image->color.WithAlpha(a);
            cmd.shape = image->shape;
            // Lengths set in the node's local units are scaled by k to match the world-sized quad.
            cmd.cornerRadius = image->cornerRadius * k;
            cmd.ringThickness = image->ringThickness * k;
            cmd.texturePath = image->texture;
            cmd.texture = image->textureRef;
            cmd.preserveAspect = image->preserveAspect;
            cmd.fillAmount = std::min(image->fillAmount, 1.0f);
            cmd.fillMethod = image->fillMethod;
            out.commands.push_back(std::move(cmd));
        } else if (auto* label = c->As<Label>()) {
            float a = label->color.a * s.alpha;
            if (a <= 0.0f || label->text.empty())
                continue;
            DrawCmd cmd;
            float k = 1.0f;
            FillQuad(cmd, node, s, k);
            cmd.kind = DrawCmd::Kind::Text;
            cmd.color = label->color.WithAlpha(a);
            cmd.text = label->text;
            // Every label is drawn with the fitting rule's size and wrapping.
            const FittedText fitted = label->Fit();
            cmd.fontSize = fitted.fontSize * k;
            cmd.bold = label->bold;
            cmd.align = label->align;
            cmd.valign = label->valign;
            cmd.wrap = fitted.wrap;
            // Outline and shadow have their own alpha, so the group fade has to be applied to
            // each. Otherwise they would stay solid while the text fades.
            cmd.outlineColor = label->outlineColor.WithAlpha(label->outlineColor.a * s.alpha);
            cmd.outlineWidth = label->outlineWidth * k;
            cmd.shadow = label->shadow;
            cmd.shadowColor = label->shadowColor.WithAlpha(label->shadowColor.a * s.alpha);
            cmd.shadowOffset = label->shadowOffset * k;
            out.commands.push_back(std::move(cmd));
        } else if (auto* input = c->As<TextInput>()) {
            bool empty = input->text.empty();
            // The placeholder stands in with its own colour while the input is empty, so the alpha
            // test below works on the colour really drawn.
            const std::string& shown = empty ? input->placeholder : input->text;
            Color color = empty ? input->placeholderColor : input->color;
            float a = color.a * s.alpha;
            if (a <= 0.0f || shown.empty())
                continue;
            DrawCmd cmd;
            float k = 1.0f;
            FillQuad(cmd, node, s, k);
            cmd.kind = DrawCmd::Kind::Text;
            cmd.color = color.WithAlpha(a);
            cmd.text = shown;
            cmd.fontSize = input->fontSize * k;
            cmd.align = input->align;
            cmd.valign = TextVAlign::Middle;
            out.commands.push_back(std::move(cmd));
        }
    }

    // Set only after the node's own commands, so a list clips its children but not its own
    // background. Inside another list the two rectangles are intersected, so an inner list cannot
    // draw outside the outer one.
    if (list && list->enabled) {
        Rect r = Bounds(s.world, node.LocalRect());
        s.clipRect = s.clip ? s.clipRect.Intersect(r) : r;
        s.clip = true;
    }
    for (auto& child : node.Children())
        Walk(*child, s, out);
}

} // namespace

void LayOutDrawnLists(const Node& activeRoot, const Node& persistentRoot) {
    // The lists Walk would reach: every node up to one of the roots active, not dying, and not
    // made fully transparent by its groups (multiplied from the top down, as Walk does).
    std::vector<std::pair<std::size_t, ScrollList*>> reached; // depth, list
    // Runs from the list's node up to its topmost ancestor. Reused between lists to save
    // allocations.
    std::vector<const Node*> chain;
    for (ScrollList* list : ScrollList::Live()) {
        if (!list->enabled)
            continue;
        chain.clear();
        for (const Node* n = &list->GetNode(); n; n = n->GetParent())
            chain.push_back(n);
        // Lists in a tree that hangs under neither root are not drawn, so they are not laid out.
        if (chain.back() != &activeRoot && chain.back() != &persistentRoot)
            continue;
        float alpha = 1.0f;
        bool shown = true;
        // Backwards through the chain, from the root down to the list, stopping at the first node
        // that hides it.
        for (auto it = chain.rbegin(); it != chain.rend() && shown; ++it) {
            const Node& n = **it;
            alpha = GroupAlpha(n, alpha);
            shown = n.IsActiveSelf() && !n.IsPendingDestroy() && alpha > 0.0f;
        }
        if (shown)
            reached.emplace_back(chain.size(), list);
    }
    // An enclosing list before the lists inside it, as in drawing order.
    std::stable_sort(reached.begin(), reached.end(), [](auto& a, auto& b) { return a.first < b.first; });
    for (auto& [depth, list] : reached)
        list->Layout();
}

// Appends to `out` without clearing it. When root has a parent, only that parent's world matrix is
// carried in: alpha starts at 1 and clipping is off, whatever the ancestors' groups and lists say.
void BuildDrawList(Node& root, DrawList& out) {
    WalkState s;
    if (Node* parent = root.GetParent())
        s.world = parent->LocalToWorldMatrix();
    Walk(root, s, out);
}

} // namespace engine
