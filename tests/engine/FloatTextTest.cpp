// The one float text form: what ParseFloat accepts, that FormatFloat is shortest and reads back
// bit for bit, and the encrypted store keeping floats through it.

#include "engine/FloatText.h"
#include "engine/EncryptedPrefs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <limits>
#include <optional>
#include <string>

#include <unistd.h>

using engine::FormatFloat;
using engine::ParseFloat;

namespace {

// Floats are compared by bit pattern because == treats 0 and -0 as equal and NaN as unequal to
// itself. Copying with memcpy avoids the undefined behaviour of reading a float through an integer
// pointer.
std::uint32_t Bits(float f) {
    std::uint32_t u = 0;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

// The inverse of Bits, used to reach patterns such as subnormals that are awkward to write as
// literals.
float FromBits(std::uint32_t u) {
    float f = 0;
    std::memcpy(&f, &u, sizeof f);
    return f;
}

} // namespace

TEST(FloatTextTest, ParsesPlainDecimalsOnly) {
    const float inf = std::numeric_limits<float>::infinity();
    // An empty optional marks text that must be refused whole, including text with a valid number
    // at its start such as "1f" or "1e". Out-of-range numbers are accepted and become infinity or
    // zero. 16777217 is 2^24 + 1, halfway between two floats, and goes to the one with the even
    // mantissa.
    const struct {
        const char* text;
        std::optional<float> value;
    } cases[] = {
        {"0", 0.0f},
        {"1.5", 1.5f},
        {"-2.25", -2.25f},
        {".5", 0.5f},
        {"5.", 5.0f},
        {"1e3", 1000.0f},
        {"1E+3", 1000.0f},
        {"25e-1", 2.5f},
        {"0.1", 0.1f},
        {"16777217", 16777216.0f}, // ties to even
        {"3.4028235e38", std::numeric_limits<float>::max()},
        {"1e39", inf}, // too large: infinity
        {"-1e39", -inf},
        {"1e-50", 0.0f}, // too small: zero
        {"inf", inf},
        {"-Infinity", -inf},
        {"", std::nullopt},
        {"-", std::nullopt},
        {".", std::nullopt},
        {"+1", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"1,5", std::nullopt},
        {"0x10", std::nullopt},
        {"1e", std::nullopt},
        {"1e+", std::nullopt},
        {"1.2.3", std::nullopt},
        {"--1", std::nullopt},
        {"infinit", std::nullopt},
        {"1f", std::nullopt},
    };
    for (const auto& c : cases) {
        auto got = ParseFloat(c.text);
        ASSERT_EQ(got.has_value(), c.value.has_value()) << c.text;
        if (got) {
            EXPECT_EQ(Bits(*got), Bits(*c.value)) << c.text;
        }
    }
    // Kept out of the table because a NaN may carry different bits and still be a NaN.
    auto nan = ParseFloat("NaN");
    ASSERT_TRUE(nan);
    EXPECT_TRUE(std::isnan(*nan));
    auto negativeZero = ParseFloat("-0");
    ASSERT_TRUE(negativeZero);
    // The sign has to be tested by itself, as -0 == 0 would hold even if the sign were lost.
    EXPECT_TRUE(std::signbit(*negativeZero));
}

TEST(FloatTextTest, FormatsTheShortestTextThatReadsBack) {
    // The shorter of plain and exponent form is expected: "1e+06" has 5 characters against 7 for
    // "1000000", while "100" beats "1e+02". One third needs eight digits before it reads back as
    // the same float.
    const struct {
        float value;
        const char* text;
    } cases[] = {
        {0.0f, "0"},
        {-0.0f, "-0"},
        {0.1f, "0.1"},
        {1.5f, "1.5"},
        {100.0f, "100"},
        {1e6f, "1e+06"},
        {-1200.0f, "-1200"},
        {-2.25f, "-2.25"},
        {1e20f, "1e+20"},
        {1.0f / 3.0f, "0.33333334"},
        {std::numeric_limits<float>::infinity(), "inf"},
        {-std::numeric_limits<float>::infinity(), "-inf"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatFloat(c.value), c.text) << c.text;
    EXPECT_EQ(FormatFloat(std::numeric_limits<float>::quiet_NaN()), "nan");
}

TEST(FloatTextTest, EveryFloatReadsBackBitForBit) {
    // A bounded sweep across all exponents and mantissas, subnormals included: a stride through
    // the 2^31 positive patterns, each tried with both signs.
    constexpr std::uint32_t kStride = 9973;
    int checked = 0;
    // 0x7f800000 is the pattern of infinity, so the loop stays within finite values, starting at
    // 1, the smallest subnormal. The stride gives 214489 patterns, and with both signs 428978
    // checks, which is why more than 400000 are demanded below.
    for (std::uint32_t u = 1; u < 0x7f800000u; u += kStride) {
        for (std::uint32_t sign : {0u, 0x80000000u}) {
            const float f = FromBits(u | sign);
            const auto text = FormatFloat(f);
            const auto back = ParseFloat(text);
            ASSERT_TRUE(back) << text;
            ASSERT_EQ(Bits(*back), Bits(f)) << text;
            ++checked;
        }
    }
    // The extremes a stride may skip.
    for (float f : {std::numeric_limits<float>::min(), std::numeric_limits<float>::denorm_min(),
                    std::numeric_limits<float>::max(), std::numeric_limits<float>::epsilon()}) {
        auto back = ParseFloat(FormatFloat(f));
        ASSERT_TRUE(back);
        EXPECT_EQ(Bits(*back), Bits(f));
    }
    EXPECT_GT(checked, 400000);
}

TEST(FloatTextTest, TheEncryptedStoreKeepsFloatsThroughTheTextForm) {
    const auto file = std::filesystem::temp_directory_path() / ("float-text-" + std::to_string(::getpid()) + ".json");
    // A very small cost keeps the key derivation quick, since this test is about the float text
    // and not about the key.
    const engine::EncryptedPrefs::KdfCost cheap{1, 8192};
    const float values[] = {0.1f, -3.75f, 1e-30f, 123456.789f};
    {
        engine::EncryptedPrefs prefs(file, "password", "salt-salt-salt-1", cheap);
        for (std::size_t i = 0; i < std::size(values); ++i)
            prefs.SetFloat("f" + std::to_string(i), values[i]);
        prefs.SetString("word", "loud");
        ASSERT_TRUE(prefs.Save());
    }
    engine::EncryptedPrefs reopened(file, "password", "salt-salt-salt-1", cheap);
    // The default of 9.0 is none of the stored values, so a failed read cannot pass for a good
    // one. Comparing bits shows that nothing was rounded on the way through the file.
    for (std::size_t i = 0; i < std::size(values); ++i)
        EXPECT_EQ(Bits(reopened.GetFloat("f" + std::to_string(i), 9.0f)), Bits(values[i])) << i;
    // Text that is not a number falls back to the default.
    EXPECT_EQ(reopened.GetFloat("word", 9.0f), 9.0f);
    std::filesystem::remove(file);
}
