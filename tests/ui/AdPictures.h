#pragma once
// Small generated creatives for the ad view tests: a diagonal gradient with a light band, in
// the size and frame count a test asks for.

#include "cloud/client/HouseAds.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace adtest {

inline cloud::ImagePtr Gradient(int w, int h, int shift = 0) {
    auto img = std::make_shared<cloud::Image>();
    img->width = w;
    img->height = h;
    img->rgba.resize(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = &img->rgba[(static_cast<std::size_t>(y) * w + x) * 4];
            const bool band = (y > h * 2 / 5 && y < h * 3 / 5);
            p[0] = static_cast<std::uint8_t>((x * 255 / w + shift) % 256);
            p[1] = static_cast<std::uint8_t>(band ? 230 : 60 + y * 120 / h);
            p[2] = static_cast<std::uint8_t>(255 - x * 200 / w);
            p[3] = 255;
        }
    return img;
}

inline cloud::HouseAd Ad(const std::string& format, double seconds = 0, int frames = 1, int w = 320, int h = 480) {
    cloud::HouseAd ad;
    ad.id = "test-" + format;
    ad.unitId = "unit-" + format;
    ad.format = format;
    for (int i = 0; i < frames; ++i)
        ad.frames.push_back(Gradient(w, h, i * 40));
    ad.frameSeconds = 0.2;
    ad.clickUrl = "https://ads.bingo75.example/" + format;
    ad.durationSeconds = seconds;
    return ad;
}

} // namespace adtest
