#pragma once
// Native ads drawn by the game's own views: a menu element with the ad's icon, headline, body
// and call to action and an "Ad" badge; NativeAdRemoteMenuOrder places the element among its
// siblings by the remote "NativeAdOrder".

#include "cloud/client/HouseAds.h"
#include "engine/Component.h"
#include "engine/Signal.h"
#include "engine/Types.h"
#include "services/ads/AdsRecords.h"

#include <functional>
#include <optional>
#include <string>

namespace engine {
class Image;
class Label;
class Node;
} // namespace engine

namespace AdViews {

/// The parts of a loaded native ad the element shows.
struct NativeAdContent {
    std::string headline;
    std::string body;
    std::string callToAction;
    cloud::ImagePtr icon;
    std::string clickUrl;
};

class NativeAdDisplay : public engine::Component {
public:
    static constexpr engine::Vec2 kSize{620, 180};

    /// Builds the (hidden) element on a new node of `parent`; `Fill` shows it.
    static NativeAdDisplay& Build(engine::Node& parent, const std::string& name, engine::Vec2 centre);

    engine::Label* m_headline = nullptr;
    engine::Label* m_body = nullptr;
    engine::Label* m_callToAction = nullptr;
    engine::Image* m_icon = nullptr;
    bool _isCollisionEnabled = true;
    /// Raised when an ad has filled the element.
    engine::Signal<> OnNativeAdInitialized;
    /// Told once per filled ad when the player taps it (after the address is opened).
    std::function<void()> onClicked;

    void Fill(const NativeAdContent& content);
    /// The manager's record of a loaded native ad.
    static NativeAdContent ContentOf(const Brevant::NativeAdResources& resources);
    void Clear();
    void Click();
    bool IsFilled() const { return m_filled; }

private:
    std::string m_clickUrl;
    bool m_filled = false;
    bool m_clicked = false;
};

/// Where the menu's element gets its ad: the ad manager on a run (`AdsDiagnosticsHook::ConnectToManager`).
struct NativeAdSource {
    /// The loaded ad's content (taking it counts the impression), or nothing while none is loaded.
    std::function<std::optional<NativeAdContent>()> take;
    /// Told once per filled ad when the player taps it.
    std::function<void()> clicked;
    /// The remote "NativeAdOrder".
    std::function<int()> order;
};

/// Fills its node's `NativeAdDisplay` from the source as soon as an ad is loaded (looked at
/// once a second of real time while the element is empty).
class NativeAdFeed : public engine::Component {
public:
    static void SetSource(NativeAdSource source);
    static const NativeAdSource& Source();

    /// The element on a new node of `parent`, fed from the source and ordered among its
    /// siblings by "NativeAdOrder".
    static NativeAdDisplay& Build(engine::Node& parent, const std::string& name, engine::Vec2 centre);

    NativeAdDisplay* m_display = nullptr;

    void Update() override;

private:
    double m_nextLook = 0.0;
};

class NativeAdRemoteMenuOrder : public engine::Component {
public:
    NativeAdDisplay* m_nativeAdDisplay = nullptr;
    engine::Node* m_nativeAdMenuElementGO = nullptr;
    int m_menuOrder = -1;
    /// The remote "NativeAdOrder" (negative: keep the element's own place).
    std::function<int()> nativeAdOrder;

    void Start() override;
    void SetMenuOrder();

private:
    engine::Connection m_listen;
};

} // namespace AdViews
