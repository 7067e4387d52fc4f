// The browser's watchdog: one thread only, so a frozen loop is reported by the frame that ends
// the freeze, once, and quick frames report nothing.

#include "platform/Watchdog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

using namespace std::chrono_literals;

TEST(WatchdogWebTest, TheFrameAfterAFreezeReportsItOnce) {
    std::vector<std::string> reports;
    platform::Watchdog watchdog(50ms, [&](const std::string& what) { reports.push_back(what); });
    for (int i = 0; i < 5; ++i)
        watchdog.Beat();
    EXPECT_EQ(watchdog.StallsReported(), 0);
    watchdog.ForceStall();
    EXPECT_EQ(watchdog.StallsReported(), 0); // nothing can look while the loop is frozen
    watchdog.Beat();
    ASSERT_EQ(watchdog.StallsReported(), 1);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].rfind("main loop gave no frame for ", 0), 0u) << reports[0];
    watchdog.Beat();
    EXPECT_EQ(watchdog.StallsReported(), 1);
}
