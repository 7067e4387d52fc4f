// The drawer's caches stay bounded when texts and sizes change every frame.
#include <gtest/gtest.h>

#include <SDL.h>

#include <string>

#include "RenderTestUtil.h"
#include "engine/sdl/SdlDrawer.h"

namespace {

using namespace engine;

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
  void TearDown() override {
    drawer_.reset();
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (surface_) SDL_FreeSurface(surface_);
  }

  SDL_Surface* surface_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  std::unique_ptr<SdlDrawer> drawer_;
};

TEST_F(DrawerCache, ChangingTextsDoNotPileUp) {
  DrawList list;
  list.commands.push_back(rendertest::Text("", {360, 640}, {600, 200}, 80));
  const Letterbox box = Letterbox::Fit(72, 128);
  for (int frame = 0; frame < 1200; ++frame) {
    list.commands[0].text = "Time " + std::to_string(frame);
    drawer_->Draw(list, box);
  }
  EXPECT_GT(drawer_->CachedTextCount(), 0u);
  EXPECT_LE(drawer_->CachedTextCount(), 4u * 256u + 1u);
}

TEST_F(DrawerCache, ShapesOfManySizesDoNotPileUp) {
  DrawList list;
  list.commands.push_back(rendertest::Shape(ShapeKind::Ring, {360, 640}, {10, 10}, Color::White()));
  const Letterbox box = Letterbox::Fit(720, 1280);
  for (int frame = 0; frame < 400; ++frame) {
    // A ring growing every frame, as in a pop-in tween, with a changing thickness.
    list.commands[0].size = {float(10 + frame), float(10 + frame)};
    list.commands[0].ringThickness = float(2 + frame % 37);
    drawer_->Draw(list, box);
  }
  EXPECT_LE(drawer_->CachedShapeCount(), 128u + 120u);
}

}  // namespace
