// Window events reach the engine's input mapped into the design space.
#include <gtest/gtest.h>

#include <SDL.h>

#include "RenderTestUtil.h"
#include "engine/Button.h"
#include "engine/Engine.h"
#include "engine/Image.h"
#include "engine/Input.h"
#include "engine/Node.h"
#include "engine/SceneManager.h"

namespace {

using namespace engine;
using namespace rendertest;

// Fixture giving each test its own engine and a 450×800 window. Input travels through SDL's real
// event queue: Push adds an event, PumpAndFrame hands the queue to the engine and runs one frame,
// and the test then reads the static Input state.
class SdlEvents : public ::testing::Test {
protected:
    void SetUp() override {
        UseBuiltAssets();
        engine_ = std::make_unique<Engine>();
        WindowConfig config;
        // The same 9:16 shape as the 720×1280 design space, so there are no letterbox bars: the
        // scale is 450 / 720 = 0.625, and a window point times 1.6 is its design point.
        config.width = 450;
        config.height = 800;
        auto window = CreateWindowRenderer(config);
        // A fatal failure here makes gtest skip the test body, so the tests don't run without a
        // renderer.
        ASSERT_NE(window, nullptr) << "needs a video driver (SDL_VIDEODRIVER=dummy)";
        // Taken before the move below, which leaves the local pointer empty. The engine owns the
        // renderer from then on, so this pointer is only good while the engine keeps it.
        window_ = window.get();
        engine_->SetRenderer(std::move(window));
        // SDL's queue is shared by the whole process. Emptying it drops what window creation or an
        // earlier test left behind, so the first pump sees only the test's own events.
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    void TearDown() override { engine_.reset(); }

    // SDL_PushEvent returns 1 when the event was queued, 0 when it was filtered out and a negative
    // value on error. The assertion leaves only Push, so the calling test still runs on after a
    // failure.
    static void Push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1); }
    // Pumps before the frame, so that the frame already works with the new input. The result is
    // the pump's own: false once a quit or window close was read.
    bool PumpAndFrame() {
        const bool running = PumpSdlEvents(*engine_);
        engine_->Frame(1.0 / 60.0);
        return running;
    }

    std::unique_ptr<Engine> engine_;
    WindowRenderer* window_ = nullptr;
};

struct PointCase {
    int x, y;
    float designX, designY;
};

TEST_F(SdlEvents, MousePositionsMapIntoTheDesignSpace) {
    ASSERT_NE(window_, nullptr);
    EXPECT_FLOAT_EQ(window_->CurrentLetterbox().Scale(), 0.625f);
    // Window point, then the expected design point: 45 / 0.625 = 72 and 80 / 0.625 = 128. The
    // corners check that no offset creeps in at either end.
    const PointCase cases[] = {{0, 0, 0, 0}, {225, 400, 360, 640}, {450, 800, 720, 1280}, {45, 80, 72, 128}};
    for (const PointCase& c : cases) {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.x = c.x;
        e.motion.y = c.y;
        Push(e);
        EXPECT_TRUE(PumpAndFrame());
        EXPECT_NEAR(Input::PointerPosition().x, c.designX, 0.01) << c.x << "," << c.y;
        EXPECT_NEAR(Input::PointerPosition().y, c.designY, 0.01) << c.x << "," << c.y;
    }
}

TEST_F(SdlEvents, LeftButtonPressesThePointerAndReleaseLetsGo) {
    SDL_Event down{};
    down.type = SDL_MOUSEBUTTONDOWN;
    down.button.button = SDL_BUTTON_LEFT;
    down.button.x = 100;
    down.button.y = 200;
    Push(down);
    PumpAndFrame();
    EXPECT_TRUE(Input::PointerHeld());
    // 100 / 0.625 = 160.
    EXPECT_NEAR(Input::PointerPosition().x, 160, 0.01);
    // Copying the press keeps its button and position, so only the event type differs.
    SDL_Event up = down;
    up.type = SDL_MOUSEBUTTONUP;
    Push(up);
    PumpAndFrame();
    EXPECT_FALSE(Input::PointerHeld());
}

TEST_F(SdlEvents, RightButtonIsIgnored) {
    SDL_Event down{};
    down.type = SDL_MOUSEBUTTONDOWN;
    down.button.button = SDL_BUTTON_RIGHT;
    down.button.x = 100;
    down.button.y = 200;
    Push(down);
    PumpAndFrame();
    EXPECT_FALSE(Input::PointerHeld());
}

TEST_F(SdlEvents, FingerTouchesUseWindowFractions) {
    SDL_Event e{};
    e.type = SDL_FINGERDOWN;
    e.tfinger.fingerId = 7;
    // Finger positions are fractions of the window, not pixels. Without bars they are also
    // fractions of the design space: 0.25 × 720 = 180 and 0.75 × 1280 = 960.
    e.tfinger.x = 0.25f;
    e.tfinger.y = 0.75f;
    Push(e);
    PumpAndFrame();
    EXPECT_TRUE(Input::PointerHeld());
    EXPECT_NEAR(Input::PointerPosition().x, 180, 0.05);
    EXPECT_NEAR(Input::PointerPosition().y, 960, 0.05);
    // A second finger does not move the pointer.
    SDL_Event other = e;
    other.type = SDL_FINGERMOTION;
    other.tfinger.fingerId = 8;
    // Were this finger followed, the pointer would jump to 0.9 × 720 = 648.
    other.tfinger.x = 0.9f;
    Push(other);
    PumpAndFrame();
    EXPECT_NEAR(Input::PointerPosition().x, 180, 0.05);
    // Built from the first touch, so it lifts finger 7, the one that holds the pointer.
    SDL_Event up = e;
    up.type = SDL_FINGERUP;
    Push(up);
    PumpAndFrame();
    EXPECT_FALSE(Input::PointerHeld());
}

TEST_F(SdlEvents, EscapeAndTheAndroidBackKeyAreTheBackKey) {
    for (SDL_Keycode key : {SDLK_ESCAPE, SDLK_AC_BACK}) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.sym = key;
        Push(e);
        PumpAndFrame();
        EXPECT_TRUE(Input::BackPressed()) << key;
        // No key-up is sent: the press must last one frame and clear by itself.
        PumpAndFrame();
        EXPECT_FALSE(Input::BackPressed()) << key;
    }
}

TEST_F(SdlEvents, QuitAndWindowCloseStopThePump) {
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    Push(quit);
    EXPECT_FALSE(PumpSdlEvents(*engine_));
    SDL_Event close{};
    close.type = SDL_WINDOWEVENT;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    Push(close);
    EXPECT_FALSE(PumpSdlEvents(*engine_));
    // With the queue empty the pump reports running again, so the stop is told once and not
    // remembered. A caller has to act on the first false.
    EXPECT_TRUE(PumpSdlEvents(*engine_));
}

TEST_F(SdlEvents, AClickInTheWindowPressesTheButtonUnderIt) {
    int clicks = 0;
    engine_->Scenes().Register("Buttons", [&clicks](Scene& scene) {
        Node& n = scene.Root().AddChild("Play");
        n.anchor = {0, 0};
        n.pivot = {0, 0};
        n.position = {100, 100}; // design rect 100..300 × 100..200
        n.size = {200, 100};
        n.AddComponent<Image>();
        n.AddComponent<Button>().onClick.Connect([&clicks] { ++clicks; }).Detach();
    });
    ASSERT_TRUE(engine_->Scenes().LoadScene("Buttons"));
    // Press and release are queued together and reach the engine in one pump, so a click must
    // count even when both fall within a single frame. The second frame has no new events from the
    // test.
    auto click = [&](int x, int y) {
        SDL_Event e{};
        e.type = SDL_MOUSEBUTTONDOWN;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.x = x;
        e.button.y = y;
        Push(e);
        e.type = SDL_MOUSEBUTTONUP;
        Push(e);
        PumpAndFrame();
        PumpAndFrame();
    };
    click(150, 90); // window point × 1.6 = design (240, 144): on the button
    EXPECT_EQ(clicks, 1);
    click(200, 140); // design (320, 224): beside it
    EXPECT_EQ(clicks, 1);
}

TEST_F(SdlEvents, WindowRendererDrawsFramesWithoutTrouble) {
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(PumpAndFrame());
    EXPECT_GE(engine_->GetClocks().frameCount, 3u);
}

} // namespace

namespace {

TEST(SdlWindow, SafeInsetsKeepTheDesignSpaceClearOfNotches) {
    engine::Engine engine;
    engine::WindowConfig config;
    config.width = 450;
    config.height = 800;
    config.safeInsets = {80, 0, 0, 0}; // a notch across the top
    auto window = engine::CreateWindowRenderer(config);
    ASSERT_NE(window, nullptr);
    const engine::Letterbox box = window->CurrentLetterbox();
    EXPECT_FLOAT_EQ(box.Scale(), 0.5625f);
    EXPECT_FLOAT_EQ(box.Viewport().y, 80.0f);
    EXPECT_FLOAT_EQ(box.Viewport().x, 22.5f);
    // The design's top-left corner sits right under the notch.
    const engine::Vec2 corner = box.ToWindow({0, 0});
    EXPECT_FLOAT_EQ(corner.y, 80.0f);
}

} // namespace
