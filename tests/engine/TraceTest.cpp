/*
 * Checks the format of a trace line on its own, then the file that Open, Emit and Close produce
 * together. The trace is static state shared between tests, so the fixture closes it after each
 * one, even when an assertion ends the test early.
 */
#include "EngineFixture.h"

#include "engine/Trace.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace engine;

namespace {

TEST(TraceFormatTest, LineHasTimeThenEventThenFieldsInKeyOrder) {
    EXPECT_EQ(Trace::FormatLine(1.23449, "scene", {{"name", "Menu"}}), R"({"t":1.234,"ev":"scene","name":"Menu"})");
    EXPECT_EQ(Trace::FormatLine(0.0, "start", nlohmann::json::object()), R"({"t":0.0,"ev":"start"})");
    // The time is rounded to three decimals, 2.0005 to 2.001, and col comes before n because
    // nlohmann's default object sorts its keys.
    EXPECT_EQ(Trace::FormatLine(2.0005, "ball", {{"n", 42}, {"col", "B"}}),
              R"({"t":2.001,"ev":"ball","col":"B","n":42})");
    // Reserved keys in the fields do not override the line's own.
    EXPECT_EQ(Trace::FormatLine(1.0, "x", {{"t", 99}, {"ev", "y"}}), R"({"t":1.0,"ev":"x"})");
    // Quotes and control characters are escaped: every line stays one JSON object.
    std::string line = Trace::FormatLine(1.0, "chat", {{"text", "a\"b\nc"}});
    EXPECT_EQ(line.find('\n'), std::string::npos);
    EXPECT_EQ(nlohmann::json::parse(line)["text"], "a\"b\nc");
}

class TraceTest : public EngineTest {
protected:
    void TearDown() override { Trace::Close(); }
};

TEST_F(TraceTest, EmitWritesOneLinePerEventAtTheEnginesRealTime) {
    auto path = std::filesystem::temp_directory_path() / ("bingo-trace-" + std::to_string(::getpid()) + ".jsonl");
    Trace::Emit("before", {}); // closed: nothing happens
    ASSERT_TRUE(Trace::Open(path.string()));
    // 90 frames must read as t = 1.5, which means 1/60 s a frame.
    Frames(90);
    Trace::Emit("scene", {{"name", "Menu"}});
    Trace::Emit("ball", {{"n", 7}});
    Trace::Close();
    Trace::Emit("after", {});
    std::ifstream in(path);
    std::string first, second, third;
    std::getline(in, first);
    std::getline(in, second);
    // A third read has to fail: the events emitted before Open and after Close left no line.
    EXPECT_FALSE(std::getline(in, third));
    EXPECT_EQ(first, R"({"t":1.5,"ev":"scene","name":"Menu"})");
    EXPECT_EQ(nlohmann::json::parse(second)["n"], 7);
    std::filesystem::remove(path);
}

TEST_F(TraceTest, OpenFailsCleanlyOnAnUnwritablePath) {
    EXPECT_FALSE(Trace::Open("/nonexistent-dir/trace.jsonl"));
    EXPECT_FALSE(Trace::IsOpen());
}

} // namespace
