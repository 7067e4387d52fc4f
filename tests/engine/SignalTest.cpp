/*
 * Pins down the lifetime and re-entrancy rules of Signal and Connection: when a subscription ends,
 * and what a callback may do to the signal that is running it.
 */
#include "engine/Signal.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace engine;

namespace {

TEST(SignalTest, ConnectionDisconnectsWhenDestroyedUnlessDetached) {
    Signal<int> s;
    std::vector<int> got;
    {
        Connection scoped = s.Connect([&](int v) { got.push_back(v); });
        s.Emit(1);
    }
    // Detach gives up scoped ownership, so the temporary Connection dying at the end of this
    // statement leaves the slot subscribed.
    s.Connect([&](int v) { got.push_back(v * 10); }).Detach();
    s.Emit(2);
    EXPECT_EQ(got, (std::vector<int>{1, 20}));
    EXPECT_EQ(s.ConnectionCount(), 1u);
}

TEST(SignalTest, ConnectingDuringEmitWaitsForTheNextEmit) {
    Signal<> s;
    int late = 0;
    std::vector<Connection> keep;
    // The vector keeps the inner Connection alive; if it were dropped, it would disconnect at once
    // and late would stay 0 on the second Emit too.
    keep.push_back(s.Connect([&] { keep.push_back(s.Connect([&] { ++late; })); }));
    s.Emit();
    EXPECT_EQ(late, 0);
    s.Emit();
    EXPECT_EQ(late, 1);
}

TEST(SignalTest, DisconnectingALaterSlotDuringEmitSkipsIt) {
    Signal<> s;
    int second = 0;
    Connection b;
    Connection a = s.Connect([&] { b.Disconnect(); });
    b = s.Connect([&] { ++second; });
    s.Emit();
    EXPECT_EQ(second, 0);
    EXPECT_FALSE(b.Connected());
    EXPECT_TRUE(a.Connected());
}

TEST(SignalTest, CallbackMayDestroyTheSignal) {
    auto s = std::make_unique<Signal<>>();
    int after = 0;
    // Frees the Signal while its Emit is still on the stack; Emit must then return without running
    // the second slot.
    s->Connect([&] { s.reset(); }).Detach();
    s->Connect([&] { ++after; }).Detach();
    s->Emit();
    EXPECT_EQ(after, 0);
    EXPECT_EQ(s, nullptr);
}

TEST(SignalTest, ConnectionOutlivingItsSignalIsHarmless) {
    Connection c;
    {
        Signal<> s;
        c = s.Connect([] {});
    }
    EXPECT_FALSE(c.Connected());
    c.Disconnect();
}

} // namespace
