/*
 * Builds the widgets that ad views have in common and holds the small rules they share for texts,
 * pictures and events. The builders hang their nodes under the given parent and return the outer
 * one. The caller keeps the AdViewEvents and the click flag: OpenAd uses them on a tap, and
 * EndShow empties the events when the show finishes.
 */
#include "ui/ads/AdLook.h"

#include "engine/Image.h"
#include "engine/Label.h"
#include "platform/OpenUrl.h"
#include "shell/GameManager.h"
#include "ui/ConstruirUI.h"
#include "ui/EstiloMesa.h"

#include <algorithm>
#include <utility>

using namespace engine;
namespace E = EstiloMesa;

namespace AdViews {

std::string Text(const std::string& code, const std::string& english) {
    if (!GameManager::Instance || !GameManager::Instance->textsContainer_)
        return english;
    std::string text = GameManager::Instance->ObtTraduccion(code);
    // A missing text can come back in three forms: empty, "NoTextFound", or something ending in "
    // Key Not Found".
    if (text.empty() || text == "NoTextFound" || text.ends_with(" Key Not Found"))
        return english;
    return text;
}

std::string Format(std::string text, const std::string& value) {
    // Replaces the first "{0}" only; a text without one comes back unchanged.
    if (const auto at = text.find("{0}"); at != std::string::npos)
        text.replace(at, 3, value);
    return text;
}

Node& AdBadge(Node& parent, Vec2 centre) {
    Node& badge = UI::Nodo(parent, "AdBadge", centre, kAdBadgeSize);
    UI::Forma(badge, Image::Shape::RoundedRect, E::kOro, 10);
    Node& text = UI::Nodo(badge, "Texto", kAdBadgeSize * 0.5f, kAdBadgeSize - Vec2{10, 4});
    UI::Texto(text, Text("ad_badge", "Ad"), 20, E::kNumero, true);
    return badge;
}

Node& Pill(Node& parent, const std::string& name, Vec2 centre, Vec2 size, Color fill, const std::string& caption,
           float textSize, Color textColour, std::function<void()> action) {
    Node& n = UI::Nodo(parent, name, centre, size);
    Node& shade = UI::Nodo(n, "Sombra", size * 0.5f + Vec2{0, 5}, size);
    UI::Forma(shade, Image::Shape::RoundedRect, Color{0, 0, 0, 0.35f}, size.y * 0.5f);
    Node& face = UI::Nodo(n, "Cara", size * 0.5f, size);
    UI::Forma(face, Image::Shape::RoundedRect, fill, size.y * 0.5f, true);
    Node& text = UI::Nodo(n, "Texto", size * 0.5f, UI::CajaRotulo(size));
    UI::Texto(text, caption, textSize, textColour, true);
    // The handler takes the action over, so it outlives this call; an empty one just gives the
    // click sound.
    UI::AlPulsar(n, [action = std::move(action)] {
        UI::Click();
        if (action)
            action();
    });
    return n;
}

Node& RoundButton(Node& parent, const std::string& name, Vec2 centre, float diameter, const std::string& glyph,
                  std::function<void()> action) {
    Node& n = UI::Nodo(parent, name, centre, {diameter, diameter});
    // 6 wider than the face, so a ring 3 thick shows around it.
    Node& rim = UI::Nodo(n, "Borde", Vec2{diameter, diameter} * 0.5f, Vec2{diameter + 6, diameter + 6});
    UI::Forma(rim, Image::Shape::Circle, Color::White().WithAlpha(0.85f));
    Node& face = UI::Nodo(n, "Cara", Vec2{diameter, diameter} * 0.5f, {diameter, diameter});
    UI::Forma(face, Image::Shape::Circle, E::kPanel, 0, true);
    Node& text = UI::Nodo(n, "Glifo", Vec2{diameter, diameter} * 0.5f, Vec2{diameter, diameter} * 0.8f);
    UI::Texto(text, glyph, diameter * 0.5f, Color::White(), true);
    UI::AlPulsar(n, [action = std::move(action)] {
        UI::Click();
        if (action)
            action();
    });
    return n;
}

TextureRef TextureOf(const cloud::ImagePtr& image) {
    if (!image || image->width <= 0 || image->height <= 0)
        return nullptr;
    return MakeTexture(image->width, image->height, image->rgba);
}

// Dropping a frame shifts the later indices, and the result may be empty, which
// FramePlayer::Advance accepts.
std::vector<TextureRef> Textures(const std::vector<cloud::ImagePtr>& frames) {
    std::vector<TextureRef> out;
    for (const cloud::ImagePtr& frame : frames)
        if (TextureRef t = TextureOf(frame))
            out.push_back(std::move(t));
    return out;
}

Vec2 FitInside(Vec2 picture, Vec2 box) {
    if (picture.x <= 0 || picture.y <= 0)
        return box;
    // The smaller ratio makes both sides fit, and small pictures are enlarged too. 1200×600 in
    // 600×600 takes min(0.5, 1) and gives 600×300.
    const float k = std::min(box.x / picture.x, box.y / picture.y);
    return {picture.x * k, picture.y * k};
}

void EndShow(Node& node, Brevant::AdViewEvents& events) {
    if (!node.IsPendingDestroy())
        node.Destroy();
    // Moved out, and the events emptied, before the call, because `closed` may start another show
    // or destroy the owner of `events`. A second EndShow then finds nothing to report.
    auto closed = std::move(events.closed);
    events = {};
    if (closed)
        closed();
}

void OpenAd(const std::string& url, bool& clickedBefore, const Brevant::AdViewEvents& events) {
    if (url.empty())
        return;
    platform::OpenUrl(url);
    // Each tap opens the page, but the flag lets just the first reach `clicked`. It is set before
    // the call, so a tap handled inside the callback is not reported again.
    if (!clickedBefore && events.clicked) {
        clickedBefore = true;
        events.clicked();
    }
}

void FramePlayer::Reset(std::vector<TextureRef> frames, double frameSeconds) {
    m_frames = std::move(frames);
    // A frame time of 0 (or less) would spin through the frames every draw.
    m_frameSeconds = frameSeconds > 0.01 ? frameSeconds : 0.1;
    m_clock = 0;
    m_index = 0;
}

// Time left over carries into the next call: with frames of 0.25 s, a dt of 0.6 moves two frames
// on and leaves 0.1. A negative dt counts as 0. The returned reference points into m_frames, so it
// holds until the next Reset.
const TextureRef& FramePlayer::Advance(double dt) {
    static const TextureRef kNone;
    if (m_frames.empty())
        return kNone;
    m_clock += std::max(0.0, dt);
    while (m_clock >= m_frameSeconds) {
        m_clock -= m_frameSeconds;
        m_index = (m_index + 1) % m_frames.size();
    }
    return m_frames[m_index];
}

} // namespace AdViews
