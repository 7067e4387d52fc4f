/*
 * Builds a hidden ad panel, fills it when an ad turns up and sends taps to the ad's address.
 * NativeAdFeed polls the shared source and calls Fill, which shows the panel and then emits the
 * signal that makes NativeAdRemoteMenuOrder move it among its siblings. Clear empties the panel,
 * so the feed starts looking again.
 */
#include "ui/ads/NativeAdDisplay.h"

#include "engine/Image.h"
#include "engine/Label.h"
#include "engine/Node.h"
#include "engine/Time.h"
#include "engine/Trace.h"
#include "platform/OpenUrl.h"
#include "ui/ConstruirUI.h"
#include "ui/EstiloMesa.h"
#include "ui/ads/AdLook.h"

using namespace engine;
namespace E = EstiloMesa;

namespace AdViews {

NativeAdDisplay& NativeAdDisplay::Build(Node& parent, const std::string& name, Vec2 centre) {
    Node& n = UI::PanelConBorde(parent, name, centre, kSize, 28, E::kPanel, E::kPanelBorde, 3);
    auto& view = n.AddComponent<NativeAdDisplay>();
    Node& icon = UI::Nodo(n, "Icono", {90, 90}, {128, 128});
    view.m_icon = &icon.AddComponent<Image>();
    view.m_icon->raycastTarget = false;
    Node& headline = UI::Nodo(n, "Titulo", {320, 40}, {300, 44});
    view.m_headline = &UI::Texto(headline, "", 28, E::kOro, true);
    view.m_headline->align = TextAlign::Left;
    Node& body = UI::Nodo(n, "Texto", {330, 96}, {320, 64});
    view.m_body = &UI::Texto(body, "", 22, Color::White());
    view.m_body->align = TextAlign::Left;
    view.m_body->wrap = true;
    // The panel and its button both end up in Click, which decides whether a tap counts.
    NativeAdDisplay* self = &view;
    Node& cta = Pill(n, "Accion", {405, 150}, {210, 50}, E::kVerde, "", 22, Color::White(), [self] { self->Click(); });
    view.m_callToAction = cta.Find("Texto")->GetComponent<Label>();
    AdBadge(n, {kSize.x - kAdBadgeSize.x * 0.5f - 12, 30});
    UI::AlPulsar(n, [self] { self->Click(); });
    n.SetActive(false);
    return view;
}

void NativeAdDisplay::Fill(const NativeAdContent& content) {
    m_headline->text = content.headline;
    m_body->text = content.body;
    m_callToAction->text = content.callToAction.empty() ? Text("native_cta", "Open") : content.callToAction;
    m_icon->textureRef = TextureOf(content.icon);
    // Without an icon texture the square takes the border colour instead of showing as plain
    // white.
    m_icon->color = m_icon->textureRef ? Color::White() : E::kPanelBorde;
    m_clickUrl = content.clickUrl;
    m_filled = true;
    // Each fill allows one more onClicked report, even when the new ad has the same content as the
    // last.
    m_clicked = false;
    GetNode().SetActive(true);
    engine::Trace::Emit("ad_native", {{"headline", content.headline}});
    // Emitted last, so listeners find the element active and already filled.
    OnNativeAdInitialized.Emit();
}

NativeAdContent NativeAdDisplay::ContentOf(const Brevant::NativeAdResources& r) {
    return {r.m_headlineText, r.m_bodyText, r.m_callToActionText, r.m_iconTexture, r.m_clickUrl};
}

void NativeAdDisplay::Clear() {
    m_filled = false;
    GetNode().SetActive(false);
}

void NativeAdDisplay::Click() {
    // An empty address makes the tap do nothing at all: no page is opened and onClicked is not
    // told.
    if (!m_filled || !_isCollisionEnabled || m_clickUrl.empty())
        return;
    platform::OpenUrl(m_clickUrl);
    // Repeated taps open the address again but are reported once per fill.
    if (!m_clicked && onClicked) {
        m_clicked = true;
        onClicked();
    }
}

namespace {
NativeAdSource& SourceSlot() {
    static NativeAdSource source;
    return source;
}
} // namespace

void NativeAdFeed::SetSource(NativeAdSource source) { SourceSlot() = std::move(source); }

const NativeAdSource& NativeAdFeed::Source() { return SourceSlot(); }

NativeAdDisplay& NativeAdFeed::Build(Node& parent, const std::string& name, Vec2 centre) {
    NativeAdDisplay& view = NativeAdDisplay::Build(parent, name, centre);
    view.onClicked = [] {
        // The source is looked up at the tap, not at build time, so SetSource may also be called
        // after Build.
        if (Source().clicked)
            Source().clicked();
    };
    // The element starts hidden, and hidden nodes are not updated: the feed lives on the parent.
    Node& feed = parent.AddChild(name + "Feed");
    feed.AddComponent<NativeAdFeed>().m_display = &view;
    auto& order = feed.AddComponent<NativeAdRemoteMenuOrder>();
    order.m_nativeAdDisplay = &view;
    order.m_nativeAdMenuElementGO = &view.GetNode();
    order.nativeAdOrder = [] { return Source().order ? Source().order() : -1; };
    return view;
}

void NativeAdFeed::Update() {
    if (!m_display || m_display->IsFilled() || !Source().take)
        return;
    const double now = Time::realtimeSinceStartup();
    if (now < m_nextLook)
        return;
    // The next look is booked before asking, so an empty answer also waits a second: a look at
    // 12.4 allows the next at 13.4.
    m_nextLook = now + 1.0;
    if (std::optional<NativeAdContent> content = Source().take())
        m_display->Fill(*content);
}

void NativeAdRemoteMenuOrder::Start() {
    if (m_nativeAdDisplay)
        m_listen = m_nativeAdDisplay->OnNativeAdInitialized.Connect([this] { SetMenuOrder(); });
}

void NativeAdRemoteMenuOrder::SetMenuOrder() {
    const int remote = nativeAdOrder ? nativeAdOrder() : -1;
    // A remote order of zero or more wins over m_menuOrder: remote 2 gives 2, remote -1 with
    // m_menuOrder 3 gives 3, and two negatives leave the element where it is.
    const int order = remote >= 0 ? remote : m_menuOrder;
    if (order >= 0 && m_nativeAdMenuElementGO)
        m_nativeAdMenuElementGO->SetSiblingIndex(order);
}

} // namespace AdViews
