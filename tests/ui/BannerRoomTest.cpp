// The real table with an ad banner at the bottom: the cards and the bingo button stay clear of
// the banner's rectangle, for one and four cards and the normal and the enlarged collapsible
// banner, and go back to their places when the banner goes.

#include "AdPictures.h"

#include "table/test_views_fixture.h"
#include "ui/ads/AdViews.h"
#include "ui/ads/BannerAdView.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class BannerRoomTest : public vistastest::VistasTest {
protected:
    // Active cards come in the order of lCartones and the bingo button last. The test leans on
    // this: the last index names the button, and rectangles from before and after a banner are
    // compared index by index.
    std::vector<engine::Rect> Protected() const {
        std::vector<engine::Rect> out;
        for (Ctrl_Carton* c : mesa->views.lCartones)
            if (c && c->GetNode().IsActiveInHierarchy())
                out.push_back(c->GetNode().WorldRect());
        engine::Node* button = eng->Scenes().ActiveScene().Root().Find("Inferior/ZonaInferior/BotonBingo");
        EXPECT_NE(button, nullptr);
        if (button)
            out.push_back(button->WorldRect());
        return out;
    }
    // Half a pixel of slack on both axes, so neighbours that share an edge do not count as
    // overlapping.
    static bool Overlap(const engine::Rect& a, const engine::Rect& b) {
        const engine::Rect both = a.Intersect(b);
        return both.w > 0.5f && both.h > 0.5f;
    }
    AdViews::Presenter presenter;
};

TEST_F(BannerRoomTest, CardsAndBingoButtonStayClearOfEveryBanner) {
    for (int cards : {1, 4}) {
        SCOPED_TRACE(std::to_string(cards) + " cards");
        mesatest::Config cfg;
        cfg.numCartones = cards;
        Empezar(cfg);
        Correr(1);
        const std::vector<engine::Rect> before = Protected();
        // One rectangle per card plus the button, 2 or 5 in all. A missing one would shift the
        // indexes used below.
        ASSERT_EQ(before.size(), static_cast<std::size_t>(cards) + 1);
        // The collapsible banner replaces the normal one with no DestroyBanner() between them, so
        // the table also has to adapt from one banner straight to the other.
        for (bool collapsible : {false, true}) {
            presenter.ShowBanner(adtest::Ad("banner", 0, 1, 320, collapsible ? 100 : 50), collapsible, {});
            Correr(0.2);
            AdViews::BannerAdView* banner = AdViews::Presenter::Banner();
            ASSERT_NE(banner, nullptr);
            const engine::Rect b = banner->GetNode().WorldRect();
            EXPECT_GE(b.h, presenter.BannerHeight());
            const std::vector<engine::Rect> now = Protected();
            for (std::size_t i = 0; i < now.size(); ++i) {
                EXPECT_FALSE(Overlap(now[i], b)) << (collapsible ? "collapsible" : "normal") << " banner covers "
                                                 << (i < now.size() - 1 ? "card " + std::to_string(i) : "the button");
                // Making room must not push a card or the button off the top of the screen or, as
                // the loop below checks, into one another.
                EXPECT_GE(now[i].y, 0.0f);
                for (std::size_t j = i + 1; j < now.size(); ++j)
                    EXPECT_FALSE(Overlap(now[i], now[j])) << i << " runs into " << j;
            }
            if (collapsible) {
                banner->Collapse();
                Correr(0.2);
                for (const engine::Rect& r : Protected())
                    EXPECT_FALSE(Overlap(r, banner->GetNode().WorldRect())) << "collapsed";
            }
        }
        presenter.DestroyBanner();
        Correr(0.2);
        const std::vector<engine::Rect> after = Protected();
        for (std::size_t i = 0; i < after.size(); ++i) {
            EXPECT_NEAR(after[i].y, before[i].y, 0.5f) << "back in place without a banner";
            EXPECT_NEAR(after[i].h, before[i].h, 0.5f);
        }
        // The table is torn down by hand for the next card count. mesa and gm are cleared before
        // the environment they belong to is released. A new one is opened after the last round
        // too, so TearDown finds one to release.
        engine::Trace::Close();
        mesa = nullptr;
        gm = nullptr;
        LiberarEntorno();
        CrearRaiz("bingo_banner_room_");
        AbrirEntorno();
    }
}

} // namespace
