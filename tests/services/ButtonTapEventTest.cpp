// A button with a ButtonTapEvent sends its event, with the parameters copied at start, once per
// press; a node without a button sends nothing.

#include "engine/EngineFixture.h"

#include "engine/Button.h"
#include "engine/Trace.h"
#include "services/ButtonTapEvent.h"
#include "services/EventManager.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Runs a tap component on a real node and reads back what was sent from the trace file. SetUp
// opens the trace at a path holding the process id, so parallel processes don't share it. A test
// then builds a node, lets a frame pass and clicks, and Sent turns the trace lines into JSON.
class ButtonTapEventTest : public EngineTest {
protected:
    void SetUp() override {
        tracePath = std::filesystem::temp_directory_path() / ("bingo_tap_" + std::to_string(::getpid()) + ".jsonl");
        // A fatal failure here makes GoogleTest skip the test body, so no test reads a trace that
        // was never opened.
        ASSERT_TRUE(engine::Trace::Open(tracePath.string()));
        events.sendAttribution = false;
    }
    void TearDown() override {
        engine::Trace::Close();
        std::filesystem::remove(tracePath);
    }
    std::vector<nlohmann::json> Sent() {
        // Closing comes first so that the file is complete before it is read. Call Sent after the
        // last click, and note that TearDown closes the trace a second time.
        engine::Trace::Close();
        std::vector<nlohmann::json> out;
        std::ifstream in(tracePath);
        for (std::string line; std::getline(in, line);) {
            auto j = nlohmann::json::parse(line);
            // Trace lines of other kinds are skipped, so the sizes the tests check count analytics
            // events only.
            if (j["ev"] == "analytics")
                out.push_back(j);
        }
        return out;
    }

    std::filesystem::path tracePath;
    Brevant::EventManager events;
};

TEST_F(ButtonTapEventTest, EachPressSendsTheEventWithTheParametersSetAtStart) {
    engine::Node& node = Root().AddChild("Jugar");
    auto& button = node.AddComponent<engine::Button>();
    auto& tap = node.AddComponent<Brevant::ButtonTapEvent>();
    tap.parameters = {{"button_name", "play_btn"}, {"button_screen_name", "menu_screen"}};
    // This frame is the component's start, so it has to fall between setting the parameters and
    // changing them.
    Frames(1);
    tap.parameters[0].paramValue = "changed later"; // copied once, at start
    button.Click();
    button.Click();
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 2u);
    for (const auto& e : sent) {
        EXPECT_EQ(e["name"], "button_tap");
        // The comparison is on text; nlohmann's default object sorts its keys, which puts
        // button_name before button_screen_name whatever the insertion order.
        EXPECT_EQ(e["params"].dump(), R"({"button_name":"play_btn","button_screen_name":"menu_screen"})");
    }
}

TEST_F(ButtonTapEventTest, ADefaultComponentSendsButtonTapWithEmptyNames) {
    engine::Node& node = Root().AddChild("Otro");
    auto& button = node.AddComponent<engine::Button>();
    auto& tap = node.AddComponent<Brevant::ButtonTapEvent>();
    // Only the event name is replaced; the parameters stay as constructed, which gives the two
    // empty values expected below.
    tap.eventName = "share_tap";
    Frames(1);
    button.Click();
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["name"], "share_tap");
    EXPECT_EQ(sent[0]["params"].dump(), R"({"button_name":"","button_screen_name":""})");
}

TEST_F(ButtonTapEventTest, ANodeWithoutAButtonAtStartSendsNothing) {
    engine::Node& node = Root().AddChild("SinBoton");
    node.AddComponent<Brevant::ButtonTapEvent>();
    Frames(1);
    // A button that comes later is not followed: the component looks for it once, at start.
    node.AddComponent<engine::Button>().Click();
    Frames(1);
    EXPECT_TRUE(Sent().empty());
}

} // namespace
