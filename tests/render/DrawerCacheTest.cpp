// The drawer's caches stay bounded when texts and sizes change every frame.
#include <gtest/gtest.h>

#include <SDL.h>

#include <string>

#include "RenderTestUtil.h"
#include "engine/sdl/SdlDrawer.h"

namespace {

using namespace engine;

// Draws through SDL's software renderer into a surface in memory, so no window is opened. The
// surface is only 72 by 128 pixels; the tests look at the cache counts, not at the picture.
class DrawerCache : public ::testing::Test {
protected:
    void SetUp() override {
        rendertest::UseBuiltAssets();
        surface_ = SDL_CreateRGBSurfaceWithFormat(0, 72, 128, 32, SDL_PIXELFORMAT_ARGB8888);
        ASSERT_NE(surface_, nullptr);
        renderer_ = SDL_CreateSoftwareRenderer(surface_);
        ASSERT_NE(renderer_, nullptr);
        drawer_ = std::make_unique<SdlDrawer>(renderer_);
    }
    // The order matters: the drawer goes while its renderer still exists, and the renderer before
    // the surface it draws into. The null checks are needed because gtest runs TearDown even when
    // an assertion in SetUp has failed.
    void TearDown() override {
        drawer_.reset();
        if (renderer_)
            SDL_DestroyRenderer(renderer_);
        if (surface_)
            SDL_FreeSurface(surface_);
    }

    SDL_Surface* surface_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    std::unique_ptr<SdlDrawer> drawer_;
};

TEST_F(DrawerCache, ChangingTextsDoNotPileUp) {
    DrawList list;
    list.commands.push_back(rendertest::Text("", {360, 640}, {600, 200}, 80));
    const Letterbox box = Letterbox::Fit(72, 128);
    // 1200 different texts are more than the 1025 allowed below, so a cache that kept each one
    // would fail.
    for (int frame = 0; frame < 1200; ++frame) {
        list.commands[0].text = "Time " + std::to_string(frame);
        drawer_->Draw(list, box);
    }
    // Without this lower bound a drawer that cached nothing would pass too.
    EXPECT_GT(drawer_->CachedTextCount(), 0u);
    EXPECT_LE(drawer_->CachedTextCount(), 4u * 256u + 1u);
}

TEST_F(DrawerCache, ShapesOfManySizesDoNotPileUp) {
    DrawList list;
    list.commands.push_back(rendertest::Shape(ShapeKind::Ring, {360, 640}, {10, 10}, Color::White()));
    const Letterbox box = Letterbox::Fit(720, 1280);
    // The sizes run from 10 to 409, so 400 different rings meet a limit of 248.
    for (int frame = 0; frame < 400; ++frame) {
        // A ring growing every frame, as in a pop-in tween, with a changing thickness.
        list.commands[0].size = {float(10 + frame), float(10 + frame)};
        list.commands[0].ringThickness = float(2 + frame % 37);
        drawer_->Draw(list, box);
    }
    EXPECT_LE(drawer_->CachedShapeCount(), 128u + 120u);
}

TEST_F(DrawerCache, RoundedRectsSlidingAndGrowingDoNotPileUp) {
    // Buttons popping in while a row of cells slides: each frame's sub-pixel phases and radii are
    // new, so each frame brings new corner masks.
    DrawList list;
    for (int i = 0; i < 10; ++i) {
        list.commands.push_back(rendertest::Shape(ShapeKind::RoundedRect, {0, 0}, {0, 0}, Color::White()));
    }
    const Letterbox box = Letterbox::Fit(720, 1280);
    for (int frame = 0; frame < 300; ++frame) {
        // Ten rects over 300 frames give 3000 combinations of position, size and radius, against a
        // limit of 523. The steps of 7 px and 0.3 px of radius also keep the ten rects of one
        // frame different from each other.
        for (int i = 0; i < 10; ++i) {
            DrawCmd& c = list.commands[size_t(i)];
            c.center = {20.0f + 7.0f * float(i) + 0.13f * float(frame), 30.0f + 0.29f * float(frame)};
            c.size = {40.0f + 0.37f * float(frame), 30.0f + 0.11f * float(frame)};
            c.cornerRadius = 4.0f + 0.05f * float(frame) + 0.3f * float(i);
        }
        drawer_->Draw(list, box);
    }
    EXPECT_GT(drawer_->CachedShapeCount(), 10u);
    EXPECT_LE(drawer_->CachedShapeCount(), 4u * 128u + 11u);
}

} // namespace
