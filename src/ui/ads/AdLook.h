#pragma once
// The pieces every ad view shares: the "Ad" badge, the pill buttons, the ad's pictures as
// textures, the texts with their English fallback.

#include "cloud/client/HouseAds.h"
#include "engine/Node.h"
#include "engine/Texture.h"
#include "engine/Types.h"
#include "services/ads/AdPresenter.h"

#include <functional>
#include <string>
#include <vector>

namespace AdViews {

/// The text of `code` in the interface language; `english` before the text table is up (tests,
/// start-up) or when the code is missing.
std::string Text(const std::string& code, const std::string& english);
/// The text with "{0}" replaced by `value`.
std::string Format(std::string text, const std::string& value);

/// The small gold "Ad" badge (wide enough for "Annuncio"), centred at `centre` of `parent`.
inline constexpr engine::Vec2 kAdBadgeSize{124, 34};
engine::Node& AdBadge(engine::Node& parent, engine::Vec2 centre);

/// A rounded button with a caption that runs `action` (the click sound first).
engine::Node& Pill(engine::Node& parent, const std::string& name, engine::Vec2 centre, engine::Vec2 size,
                   engine::Color fill, const std::string& caption, float textSize, engine::Color textColour,
                   std::function<void()> action);

/// A round button with a glyph (close ✕, collapse ⌄).
engine::Node& RoundButton(engine::Node& parent, const std::string& name, engine::Vec2 centre, float diameter,
                          const std::string& glyph, std::function<void()> action);

/// The ad's frames as textures (empty frames are dropped).
std::vector<engine::TextureRef> Textures(const std::vector<cloud::ImagePtr>& frames);
engine::TextureRef TextureOf(const cloud::ImagePtr& image);

/// The largest size of `picture`'s shape that fits inside `box` (letterboxed).
engine::Vec2 FitInside(engine::Vec2 picture, engine::Vec2 box);

/// Ends a show: takes the view's node down and reports `closed`, last (nothing after it).
void EndShow(engine::Node& node, Brevant::AdViewEvents& events);
/// A tap on an ad: opens its address and reports `clicked` once per show.
void OpenAd(const std::string& url, bool& clickedBefore, const Brevant::AdViewEvents& events);

/// Cycles the frames of an animated creative on an Image, in real time (game time is frozen
/// while a full-screen ad shows).
class FramePlayer {
public:
    void Reset(std::vector<engine::TextureRef> frames, double frameSeconds);
    /// The frame to show after `dt` more seconds.
    const engine::TextureRef& Advance(double dt);
    bool Empty() const { return m_frames.empty(); }
    const engine::TextureRef& First() const { return m_frames.front(); }

private:
    std::vector<engine::TextureRef> m_frames;
    double m_frameSeconds = 0.1;
    double m_clock = 0;
    std::size_t m_index = 0;
};

} // namespace AdViews
