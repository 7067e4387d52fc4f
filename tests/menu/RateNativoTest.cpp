/*
 * Runs the rating flow from the menu's rate button and checks when it falls back to the store
 * page. A factory supplies a review double with chosen answers, which arrive through the
 * main-thread queue, so the clock must step before a result can be seen. Further tests cover the
 * plain service, the single flow instance and an empty store address.
 */
#include "MenuFixture.h"

#include "engine/MainThread.h"
#include "platform/AppFocus.h"
#include "platform/InAppReview.h"

namespace {

using menutest::MenuTest;

/// A review service whose two answers the test chooses; a shown window takes the focus.
class ReviewDoble : public platform::InAppReview {
public:
    std::string errorPedir;
    std::string errorLanzar;
    bool ventanaTomaFoco = false;
    // Points to a counter owned by the test, which must outlive the double; null means the
    // requests are not counted.
    int* pedidos = nullptr;

    void RequestReviewFlow(RequestDone done) override {
        if (pedidos)
            ++*pedidos;
        // The error text is copied into the task, so the answer does not depend on the double
        // still being alive when the queue runs.
        engine::MainThread::Post([done, e = errorPedir] { done(platform::ReviewAnswer{e, {"flujo"}}); });
    }
    void LaunchReviewFlow(const platform::ReviewInfo& info, LaunchDone done) override {
        EXPECT_EQ(info.token, "flujo");
        // The focus is lost before the answer is posted, as with a real window. A launch error
        // means no window, so the focus stays.
        if (errorLanzar.empty() && ventanaTomaFoco)
            platform::AppFocus::Notify(false);
        engine::MainThread::Post([done, e = errorLanzar] { done(e); });
    }
};

struct CasoRevision {
    const char* nombre;
    const char* errorPedir;
    const char* errorLanzar;
    bool ventanaTomaFoco;
    bool abreTienda;
};

void PrintTo(const CasoRevision& c, std::ostream* os) { *os << c.nombre; }

class RateNativoTest : public MenuTest, public ::testing::WithParamInterface<CasoRevision> {
protected:
    void TearDown() override {
        // The factory refers to locals of the test body, which are gone by now, so it is dropped
        // before the fixture shuts down.
        platform::InAppReview::SetFactory(nullptr);
        MenuTest::TearDown();
    }
};

TEST_P(RateNativoTest, OpensTheStorePageOnlyWhenNoReviewWindowShowed) {
    const CasoRevision& c = GetParam();
    int pedidos = 0;
    platform::InAppReview::SetFactory([&] {
        auto r = std::make_unique<ReviewDoble>();
        r->errorPedir = c.errorPedir;
        r->errorLanzar = c.errorLanzar;
        r->ventanaTomaFoco = c.ventanaTomaFoco;
        r->pedidos = &pedidos;
        return r;
    });
    ArrancarMenu();
    ASSERT_NE(RateNativo::Instance, nullptr);
    menu->ClickMainMenuRate();
    // The request stays marked until the answers have run in the steps below, and the ad manager
    // is told once, at the click.
    EXPECT_TRUE(RateNativo::Instance->androidRateRequested);
    EXPECT_EQ(ads.pausasInternas, 1);
    clock->Step(30);
    EXPECT_EQ(pedidos, 1);
    EXPECT_FALSE(RateNativo::Instance->androidRateRequested);
    // Success alone does not prevent the store page: DeclinedSilently has no errors but never lost
    // the focus, so the page opens; WindowTookTheFocus differs only in that loss and opens
    // nothing.
    if (c.abreTienda) {
        ASSERT_EQ(abiertas.size(), 1u);
        EXPECT_EQ(abiertas[0], "https://store.bingo75.example/apps/details?id=com.bingo75.game");
    } else {
        EXPECT_TRUE(abiertas.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Menu, RateNativoTest,
                         ::testing::Values(CasoRevision{"RequestFails", "no service", "", false, true},
                                           CasoRevision{"LaunchFails", "", "no window", false, true},
                                           CasoRevision{"WindowTookTheFocus", "", "", true, false},
                                           CasoRevision{"DeclinedSilently", "", "", false, true}),
                         [](const auto& info) { return std::string(info.param.nombre); });

TEST_F(MenuTest, DesktopReviewServiceReportsAnError) {
    platform::InAppReview review;
    bool respondido = false;
    review.RequestReviewFlow([&](platform::ReviewAnswer a) {
        respondido = true;
        EXPECT_FALSE(a.Ok());
    });
    EXPECT_FALSE(respondido); // answers come on the main thread, at the next frame
    clock->Step(1);
    EXPECT_TRUE(respondido);
}

TEST_F(MenuTest, OneRatingFlowPerRunAcrossMenuStarts) {
    ArrancarMenu();
    RateNativo* primero = RateNativo::Instance;
    ASSERT_NE(primero, nullptr);
    VolverAlMenu();
    EXPECT_EQ(RateNativo::Instance, primero);
    int copias = 0;
    // The flow's node lives in the persistent scene, so a second menu start could leave a
    // duplicate there that Instance alone would not reveal.
    for (const auto& child : eng->Scenes().PersistentScene().Root().Children())
        if (child->GetComponent<RateNativo>())
            ++copias;
    EXPECT_EQ(copias, 1);
}

TEST_F(MenuTest, EmptyStoreAddressOpensNothing) {
    ArrancarMenu();
    // Both parts of the store address are emptied, so nothing is left to build one from.
    RateNativo::Instance->androidRateUrl.clear();
    RateNativo::Instance->sIdAplicacion.clear();
    menu->ClickMainMenuRate();
    clock->Step(30);
    EXPECT_TRUE(abiertas.empty());
}

} // namespace
