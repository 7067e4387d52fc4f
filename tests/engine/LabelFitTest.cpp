// The one fitting rule of labels, on a measurer whose figures are easy to follow: every code
// point is half the font size wide, every line one font size high, greedy wrapping at spaces.

#include "EngineFixture.h"

#include "engine/Label.h"
#include "engine/Renderer.h"

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

using engine::FittedText;
using engine::Label;
using engine::Vec2;

class HalfEmMeasurer final : public engine::TextMeasurer {
public:
    int calls = 0;
    Vec2 MeasureText(std::string_view text, float fontSize, bool, float wrapWidth) override {
        ++calls;
        const float advance = fontSize * 0.5f;
        std::vector<float> lines{0.0f};
        std::size_t i = 0;
        while (i <= text.size()) {
            const std::size_t end = std::min(text.find(' ', i), text.size());
            const float word = static_cast<float>(end - i) * advance;
            float& line = lines.back();
            const float joined = line > 0.0f ? line + advance + word : word;
            if (wrapWidth > 0.0f && line > 0.0f && joined > wrapWidth)
                lines.push_back(word);
            else
                line = joined;
            i = end + 1;
        }
        return {*std::max_element(lines.begin(), lines.end()), static_cast<float>(lines.size()) * fontSize};
    }
};

class LabelFit : public EngineTest {
protected:
    LabelFit() {
        auto m = std::make_unique<HalfEmMeasurer>();
        measurer = m.get();
        engine->SetTextMeasurer(std::move(m));
    }

    Label& Make(const std::string& text, float fontSize, Vec2 box, bool wrap = false) {
        engine::Node& n = Root().AddChild("L");
        n.size = box;
        Label& l = n.AddComponent<Label>();
        l.text = text;
        l.fontSize = fontSize;
        l.wrap = wrap;
        return l;
    }

    HalfEmMeasurer* measurer = nullptr;
};

TEST(LabelFloor, IsSixtyPercentButNotUnderFourteenUnlessTheTextIsSmaller) {
    EXPECT_FLOAT_EQ(Label::FloorFontSize(50), 30);
    EXPECT_FLOAT_EQ(Label::FloorFontSize(20), 14);
    EXPECT_FLOAT_EQ(Label::FloorFontSize(10), 10);
}

TEST_F(LabelFit, FollowsTheStepsOfTheRule) {
    struct Case {
        const char* what;
        std::string text;
        float fontSize;
        Vec2 box;
        bool wrap;
        FittedText expected; // fontSize, wrap, fits
    };
    const Case cases[] = {
        {"fits as it is", "ABCD", 20, {100, 30}, false, {20, false, true, {}}},
        {"shrinks on one line", "ABCDEFGHIJ", 30, {100, 40}, false, {20, false, true, {}}},
        // One line would need 14 px at most (under the 18 px floor): wraps at full size instead.
        {"wraps once shrinking would pass the floor", "AAAA BBBB CCCC", 30, {100, 100}, false, {30, true, true, {}}},
        // Three lines of 30 px are too high for 70; three of 23 are not.
        {"shrinks while wrapped", "AAAA BBBB CCCC", 30, {100, 70}, false, {23, true, true, {}}},
        // A 20-letter word is never broken: only 10 px holds it, under the 14 px floor.
        {"goes under the floor rather than spill",
         "ABCDEFGHIJKLMNOPQRST",
         20,
         {100, 100},
         false,
         {10, true, false, {}}},
        {"a side of 0 does not bound", "ABCDEFGHIJKLMNOPQRST", 40, {0, 0}, false, {40, false, true, {}}},
        {"a wrap label wraps before it shrinks", "AAAA BBBB", 20, {50, 60}, true, {20, true, true, {}}},
        // The floor itself is reached: 50 × 0.6 is just over 30 in floats.
        {"the floor is a size it may take", "ABCDEFGHIJ", 50, {150, 60}, false, {30, false, true, {}}},
        {"the lines stay within the height", "AB", 40, {100, 30}, false, {31, false, true, {}}},
    };
    for (const Case& c : cases) {
        const FittedText fit = Make(c.text, c.fontSize, c.box, c.wrap).Fit();
        EXPECT_EQ(fit.fontSize, c.expected.fontSize) << c.what;
        EXPECT_EQ(fit.wrap, c.expected.wrap) << c.what;
        EXPECT_EQ(fit.fits, c.expected.fits) << c.what;
        if (c.box.x > 0) {
            EXPECT_LE(fit.size.x, c.box.x + 1) << c.what << ": the text stays inside";
        }
    }
}

TEST_F(LabelFit, IsKeptUntilTheTextTheBoxOrTheMetricsChange) {
    Label& l = Make("ABCDEFGHIJ", 30, {100, 40});
    EXPECT_EQ(l.Fit().fontSize, 20);
    const int calls = measurer->calls;
    EXPECT_EQ(l.Fit().fontSize, 20);
    EXPECT_EQ(measurer->calls, calls) << "an unchanged label is not measured again";
    l.GetNode().size = {150, 40};
    EXPECT_EQ(l.Fit().fontSize, 30);
    l.text = "ABCDEFGHIJKLMNO";
    EXPECT_EQ(l.Fit().fontSize, 20);
    // New metrics (another measurer) are taken up at once.
    struct Wide final : engine::TextMeasurer {
        Vec2 MeasureText(std::string_view text, float fontSize, bool, float) override {
            return {static_cast<float>(text.size()) * fontSize, fontSize};
        }
    };
    engine->SetTextMeasurer(std::make_unique<Wide>());
    measurer = nullptr;
    EXPECT_EQ(l.Fit().fontSize, 10);
}

TEST_F(LabelFit, TheDrawListCarriesTheFittedSizeAndWrapping) {
    Label& one = Make("ABCDEFGHIJ", 30, {100, 40});
    Label& wrapped = Make("AAAA BBBB CCCC", 30, {100, 100});
    engine::DrawList list;
    engine->BuildDrawList(list);
    ASSERT_EQ(list.Size(), 2u);
    EXPECT_EQ(list.commands[0].fontSize, 20);
    EXPECT_FALSE(list.commands[0].wrap);
    EXPECT_EQ(list.commands[1].fontSize, 30);
    EXPECT_TRUE(list.commands[1].wrap);
    // The label's own settings are the designer's: the rule does not write them back.
    EXPECT_EQ(one.fontSize, 30);
    EXPECT_FALSE(wrapped.wrap);
}

} // namespace
