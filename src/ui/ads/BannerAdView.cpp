/*
 * Builds a banner on the bottom edge, plays its picture frames and reports its life through the
 * events it was given. Show creates the nodes and then calls Layout, which places them for the
 * current height; Collapse clears the expanded flag and runs Layout again. Start reports the
 * banner as shown, and both Remove and OnDestroy end it through one guarded path.
 */
#include "ui/ads/BannerAdView.h"

#include "engine/Image.h"
#include "engine/Node.h"
#include "engine/Time.h"
#include "ui/ConstruirUI.h"
#include "ui/EstiloMesa.h"

#include <utility>

using namespace engine;
namespace E = EstiloMesa;

namespace AdViews {

BannerAdView& BannerAdView::Show(Node& parent, const cloud::HouseAd& ad, bool collapsible,
                                 Brevant::AdViewEvents events) {
    Node& n = parent.AddChild(kNodeName);
    n.anchor = {0, 0};
    n.pivot = {0.5f, 1.0f}; // stands on the bottom edge
    n.position = {kDesignSize.x * 0.5f, kDesignSize.y};
    auto& view = n.AddComponent<BannerAdView>();
    view.m_events = std::move(events);
    view.m_clickUrl = ad.clickUrl;
    // A collapsible banner starts enlarged; the flag only ever goes from true to false afterwards.
    view.m_expanded = collapsible;
    view.m_frames.Reset(Textures(ad.frames), ad.frameSeconds);
    // Without frames a 320 by 50 shape stands in, so the plain panel still gets a banner's
    // proportions.
    view.m_shape = view.m_frames.Empty() ? Vec2{320, 50}
                                         : Vec2{static_cast<float>(view.m_frames.First()->width),
                                                static_cast<float>(view.m_frames.First()->height)};

    // The bar takes the touches over its whole width, so nothing of the game under it reacts.
    view.m_bar = &n.AddChild("Barra");
    UI::Forma(*view.m_bar, Image::Shape::Rect, E::kFondoArriba, 0, true);
    Node& rim = view.m_bar->AddChild("Borde");
    UI::Forma(rim, Image::Shape::Rect, E::kPanelBorde);
    rim.anchor = {0.5f, 0};
    rim.pivot = {0.5f, 0};
    rim.position = {0, 0};
    rim.size = {kDesignSize.x, 3};
    view.m_picture = &n.AddChild("Anuncio");
    view.m_pictureImage = &view.m_picture->AddComponent<Image>();
    view.m_pictureImage->raycastTarget = true;
    if (!view.m_frames.Empty())
        view.m_pictureImage->textureRef = view.m_frames.First();
    else
        view.m_pictureImage->color = E::kPanel;
    BannerAdView* self = &view;
    UI::AlPulsar(*view.m_picture, [self] { self->ClickAd(); });
    view.m_badge = &AdBadge(n, {0, 0});
    view.m_chevron = &RoundButton(n, "Plegar", {0, 0}, 64, "\u2304", [self] { self->Collapse(); }); // ⌄
    // Comes last because Layout uses the bar, picture, badge and chevron without null checks.
    view.Layout();
    return view;
}

float BannerAdView::Height() const { return m_expanded ? kExpandedHeight : kHeight; }

void BannerAdView::Layout() {
    Node& n = GetNode();
    const float h = Height();
    n.size = {kDesignSize.x, h};
    m_bar->anchor = {0, 0};
    m_bar->pivot = {0, 0};
    m_bar->position = {0, 0};
    m_bar->size = n.size;
    // Found by the name given in Show and used unchecked, so the two names must change together.
    m_bar->FindChild("Borde")->size = {kDesignSize.x, 3};
    // The badge and the chevron never lie on the creative: the normal banner keeps a column on
    // the left for the badge; the enlarged one a strip on top, badge left and chevron right.
    constexpr float kMargin = 8;
    constexpr float kStrip = 64;
    const float column = m_expanded ? 0 : kAdBadgeSize.x + kMargin;
    const float strip = m_expanded ? kStrip : 0;
    // The height left for the picture is 100 - 12 = 88 in the normal banner and 260 - 12 - 64 =
    // 184 in the enlarged one.
    const Vec2 box{kDesignSize.x - 2 * kMargin - column, h - 12 - strip};
    m_picture->anchor = {0, 0};
    m_picture->pivot = {0.5f, 0.5f};
    m_picture->size = FitInside(m_shape, box);
    // Badge and picture side by side, centred together; or the picture centred below the strip.
    const float width = column + m_picture->size.x;
    const float left = (kDesignSize.x - width) * 0.5f;
    // The middle of the space below the rim and the strip: 2 + 98 / 2 = 51 in the normal banner,
    // 66 + 194 / 2 = 163 in the enlarged one.
    const float midY = 2 + strip + (h - 2 - strip) * 0.5f;
    m_picture->position = {left + column + m_picture->size.x * 0.5f, midY};
    const float top = midY - m_picture->size.y * 0.5f;
    if (m_expanded)
        m_badge->position = {kMargin + kAdBadgeSize.x * 0.5f, 2 + kStrip * 0.5f};
    else
        m_badge->position = {left + kAdBadgeSize.x * 0.5f, top + kAdBadgeSize.y * 0.5f};
    m_chevron->position = {kDesignSize.x - 44, 2 + kStrip * 0.5f};
    m_chevron->SetActive(m_expanded);
}

void BannerAdView::Collapse() {
    if (!m_expanded)
        return;
    m_expanded = false;
    Layout();
}

void BannerAdView::ClickAd() {
    if (!m_removed)
        OpenAd(m_clickUrl, m_clicked, m_events);
}

// Reported here and not in Show, so Show has finished building and laying out the banner by then.
void BannerAdView::Start() {
    if (m_events.shown)
        m_events.shown();
}

// Unscaled time keeps the frames changing while a full-screen ad holds the game's time scale at 0.
void BannerAdView::Update() {
    if (m_pictureImage && !m_frames.Empty())
        m_pictureImage->textureRef = m_frames.Advance(Time::unscaledDeltaTime());
}

void BannerAdView::Remove() {
    if (m_removed)
        return;
    // Set before EndShow: when the node is destroyed, OnDestroy calls Remove again, and that
    // second call must not report the end twice.
    m_removed = true;
    EndShow(GetNode(), m_events);
}

// A banner destroyed from outside, without Remove, still reports its end this way.
void BannerAdView::OnDestroy() { Remove(); }

} // namespace AdViews
