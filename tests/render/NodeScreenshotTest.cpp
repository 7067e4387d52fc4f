// Small node trees run through the engine and rendered offscreen, checked by simple properties.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <fstream>
#include <functional>
#include <unistd.h>

#include "RenderTestUtil.h"
#include "engine/CanvasGroup.h"
#include "engine/Engine.h"
#include "engine/Image.h"
#include "engine/Label.h"
#include "engine/Node.h"
#include "engine/SceneManager.h"

namespace {

using namespace engine;
using namespace rendertest;

// A node placed by its top-left corner in design pixels.
Node& Box(Node& parent, const char* name, Rect r) {
    // With anchor and pivot both at the top left, position is the offset from the parent's
    // top-left corner to the node's own.
    Node& n = parent.AddChild(name);
    n.anchor = {0, 0};
    n.pivot = {0, 0};
    n.position = {r.x, r.y};
    n.size = {r.w, r.h};
    return n;
}

// Returns the image so that callers can set what only some shapes use, such as the corner radius
// or the ring thickness.
Image& Fill(Node& n, Color c, Image::Shape shape = Image::Shape::Rect) {
    Image& img = n.AddComponent<Image>();
    img.color = c;
    img.shape = shape;
    return img;
}

// Holds the engine for the whole test, since the picture is read from a renderer that the engine
// owns.
class NodeScreenshot : public ::testing::Test {
protected:
    void SetUp() override { UseBuiltAssets(); }

    // Builds the scene, runs one frame and keeps the offscreen frame.
    void Shoot(std::function<void(Node& root)> build) {
        engine_ = std::make_unique<Engine>();
        // The builder is captured by value, so the registered scene keeps its own copy and doesn't
        // depend on Shoot's parameter.
        engine_->Scenes().Register("Shot", [build](Scene& scene) {
            Node& root = scene.Root();
            // Added first, so it lies beneath whatever the test builds. Being opaque black, it
            // makes 0, 0, 0 the value of each pixel the test's nodes leave alone.
            Fill(Box(root, "Background", {0, 0, 720, 1280}), Color::Black());
            build(root);
        });
        ASSERT_TRUE(engine_->Scenes().LoadScene("Shot"));
        auto r = CreateOffscreenRenderer();
        // A failed assertion leaves only this helper, not the test that called it, which is why
        // the tests check shot_ again after Shoot.
        ASSERT_NE(r, nullptr);
        // The plain pointer has to be taken before the move below empties r.
        shot_ = r.get();
        engine_->SetRenderer(std::move(r));
        engine_->Frame(1.0 / 60.0);
    }

    std::unique_ptr<Engine> engine_;
    // Not owned: it points into the engine's renderer and is valid only as long as engine_ keeps
    // it.
    OffscreenRenderer* shot_ = nullptr;
};

TEST_F(NodeScreenshot, RedRectangleLandsWhereItsNodeIs) {
    Shoot([](Node& root) { Fill(Box(root, "Red", {100, 200, 300, 150}), Color::Red()); });
    ASSERT_NE(shot_, nullptr);
    // The rect covers x 100 to 400 and y 200 to 350. The check stays 2 px inside and the four
    // points below lie about 3 px outside, so smoothed edge pixels don't matter.
    EXPECT_EQ(CountDifferent(*shot_, 102, 202, 398, 348, 255, 0, 0), 0);
    EXPECT_TRUE(Near(Pixel(*shot_, 97, 275), 0, 0, 0));
    EXPECT_TRUE(Near(Pixel(*shot_, 403, 275), 0, 0, 0));
    EXPECT_TRUE(Near(Pixel(*shot_, 250, 197), 0, 0, 0));
    EXPECT_TRUE(Near(Pixel(*shot_, 250, 353), 0, 0, 0));
}

TEST_F(NodeScreenshot, WritesANonBlank720By1280Png) {
    Shoot([](Node& root) {
        Fill(Box(root, "Card", {60, 300, 600, 600}), Color::White(), Image::Shape::RoundedRect).cornerRadius = 30;
    });
    ASSERT_NE(shot_, nullptr);
    // The process id keeps test processes running at the same time from writing to the same file.
    const auto path =
        std::filesystem::temp_directory_path() / ("render_tests_node_shot_" + std::to_string(::getpid()) + ".png");
    ASSERT_TRUE(shot_->WritePng(path.string()));
    std::ifstream in(path, std::ios::binary);
    unsigned char head[24] = {};
    in.read(reinterpret_cast<char*>(head), sizeof head);
    // Reads a big-endian 32-bit number. A PNG opens with an 8-byte signature and the 8-byte head
    // of its IHDR chunk, so the width is at byte 16 and the height at byte 20.
    auto be = [&](int at) { return head[at] << 24 | head[at + 1] << 16 | head[at + 2] << 8 | head[at + 3]; };
    EXPECT_EQ(be(16), 720);
    EXPECT_EQ(be(20), 1280);
    EXPECT_GT(std::filesystem::file_size(path), 1000u);
    std::filesystem::remove(path);
    // White pixels are all pixels minus those that differ from white. The card has 360000 less its
    // rounded corners, above the 250000 asked for, and the black around it easily passes the
    // 100000 below.
    const int white = 1280 * 720 - CountDifferent(*shot_, 0, 0, 720, 1280, 255, 255, 255);
    EXPECT_GT(white, 500 * 500);
    EXPECT_GT(CountDifferent(*shot_, 0, 0, 720, 1280, 255, 255, 255), 100000); // not all one colour
}

TEST_F(NodeScreenshot, AWriteThatRunsOutOfSpaceIsReportedAsFailed) {
    Shoot([](Node& root) { Fill(Box(root, "Red", {100, 200, 300, 150}), Color::Red()); });
    ASSERT_NE(shot_, nullptr);
    // /dev/full takes the open and refuses every write, as a full disk does.
    ASSERT_TRUE(std::filesystem::exists("/dev/full"));
    EXPECT_FALSE(shot_->WritePng("/dev/full"));
    // Here the open itself fails, as the folder doesn't exist; the case above fails only once data
    // is written.
    EXPECT_FALSE(shot_->WritePng("/nonexistent-folder/shot.png"));
}

TEST_F(NodeScreenshot, RotatedParentTurnsItsChildAroundIt) {
    Shoot([](Node& root) {
        Node& arm = root.AddChild("Arm"); // centred on the screen
        arm.size = {10, 10};
        arm.rotation = 90;
        Node& hand = arm.AddChild("Hand");
        // The offset is in the arm's own axes: (200, 0) turned by 90° becomes (0, 200), which puts
        // the hand at (360, 840) on the screen.
        hand.position = {200, 0};
        hand.size = {60, 60};
        Fill(hand, Color::Green());
    });
    ASSERT_NE(shot_, nullptr);
    // Turned clockwise by 90°, the hand 200 px to the right ends up 200 px below.
    EXPECT_TRUE(Near(Pixel(*shot_, 360, 840), 0, 255, 0));
    // This is where the hand would be if the parent's rotation were ignored.
    EXPECT_TRUE(Near(Pixel(*shot_, 560, 640), 0, 0, 0));
}

TEST_F(NodeScreenshot, CanvasGroupAlphaFadesEverythingBelowIt) {
    Shoot([](Node& root) {
        Fill(Box(root, "White", {0, 0, 720, 1280}), Color::White());
        Node& group = Box(root, "Group", {200, 200, 300, 300});
        // The group draws nothing itself; its alpha has to reach the child. Black at half strength
        // over white 255 gives about 128.
        group.AddComponent<CanvasGroup>().alpha = 0.5f;
        Node& child = group.AddChild("Child");
        child.size = {300, 300};
        Fill(child, Color::Black());
    });
    ASSERT_NE(shot_, nullptr);
    const Rgb p = Pixel(*shot_, 350, 350);
    EXPECT_NEAR(p.r, 128, 4);
    EXPECT_TRUE(Near(Pixel(*shot_, 100, 100), 255, 255, 255));
}

TEST_F(NodeScreenshot, InactiveNodesAreNotDrawn) {
    Shoot([](Node& root) {
        Node& hidden = Box(root, "Hidden", {100, 100, 200, 200});
        Fill(hidden, Color::Red());
        hidden.SetActive(false);
    });
    ASSERT_NE(shot_, nullptr);
    // A single differing pixel would fail, as the black background fills the entire picture.
    EXPECT_EQ(CountDifferent(*shot_, 0, 0, 720, 1280, 0, 0, 0), 0);
}

TEST_F(NodeScreenshot, LabelDrawsTextInsideItsRect) {
    Shoot([](Node& root) {
        Node& n = Box(root, "Title", {110, 500, 500, 120});
        Label& label = n.AddComponent<Label>();
        // The accented letters and the inverted exclamation mark take two bytes each in UTF-8, so
        // the text is more than plain ASCII.
        label.text = "¡Bingo! Línea";
        label.fontSize = 56;
        label.bold = true;
    });
    ASSERT_NE(shot_, nullptr);
    EXPECT_GT(CountDifferent(*shot_, 110, 500, 610, 620, 0, 0, 0), 1500);
    // The label's rect spans y 500 to 620. The bands above and below start 10 px away from it,
    // which leaves a little room at its edges.
    EXPECT_EQ(CountDifferent(*shot_, 0, 0, 720, 490, 0, 0, 0), 0);
    EXPECT_EQ(CountDifferent(*shot_, 0, 630, 720, 1280, 0, 0, 0), 0);
}

TEST_F(NodeScreenshot, RingShowsTheBackgroundThroughItsHole) {
    Shoot([](Node& root) {
        Image& ring = Fill(Box(root, "Ring", {160, 440, 400, 400}), Color::Hex(0xFFCC00), Image::Shape::Ring);
        ring.ringThickness = 30;
    });
    ASSERT_NE(shot_, nullptr);
    EXPECT_TRUE(Near(Pixel(*shot_, 360, 640), 0, 0, 0));
    // The outer radius is 200 and the thickness 30, so the band runs from 170 to 200 px off the
    // centre, and 185 is its middle.
    EXPECT_TRUE(Near(Pixel(*shot_, 360 + 185, 640), 0xFF, 0xCC, 0x00, 12));
}

} // namespace
