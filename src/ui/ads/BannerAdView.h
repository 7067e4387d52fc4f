#pragma once
// The banner at the bottom of the screen, in the scene that survives scene loads. The
// collapsible banner comes enlarged with a collapse chevron; collapsing it leaves the normal
// banner. The table keeps its cards and its bingo button above the banner's node ("AdBanner",
// read by the table's layout by that name).

#include "cloud/client/HouseAds.h"
#include "engine/Component.h"
#include "services/ads/AdPresenter.h"
#include "ui/ads/AdLook.h"

#include <string>

namespace engine {
class Image;
class Node;
} // namespace engine

namespace AdViews {

class BannerAdView : public engine::Component {
public:
    static constexpr const char* kNodeName = "AdBanner";
    /// The normal (and collapsed) banner's height, design pixels.
    static constexpr float kHeight = 100.0f;
    /// The enlarged collapsible banner's height.
    static constexpr float kExpandedHeight = 260.0f;

    /// Builds the banner on a new node of `parent` (the persistent scene's root).
    static BannerAdView& Show(engine::Node& parent, const cloud::HouseAd& ad, bool collapsible,
                              Brevant::AdViewEvents events);

    bool IsExpanded() const { return m_expanded; }
    float Height() const;
    /// The chevron: the enlarged banner becomes the normal one.
    void Collapse();
    void ClickAd();
    /// Takes the banner down for good (reports `closed`).
    void Remove();

    void Start() override;
    void Update() override;
    void OnDestroy() override;

private:
    void Layout();

    Brevant::AdViewEvents m_events;
    std::string m_clickUrl;
    bool m_expanded = false;
    bool m_clicked = false;
    bool m_removed = false;
    FramePlayer m_frames;
    engine::Vec2 m_shape{};
    engine::Node* m_bar = nullptr;
    engine::Node* m_picture = nullptr;
    engine::Image* m_pictureImage = nullptr;
    engine::Node* m_badge = nullptr;
    engine::Node* m_chevron = nullptr;
};

} // namespace AdViews
