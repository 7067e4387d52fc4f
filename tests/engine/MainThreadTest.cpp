/*
 * Checks the queue through which work reaches the main thread: posted functions wait there until
 * the next frame, which runs them before the components' updates. The tests rely on stepping
 * frames by hand, so nothing posted runs in between.
 */
#include "EngineFixture.h"

#include "engine/MainThread.h"

#include <atomic>
#include <thread>
#include <vector>

using namespace engine;

namespace {

class MainThreadTest : public EngineTest {};

TEST_F(MainThreadTest, WorkPostedFromAnotherThreadRunsOnTheMainThreadAtTheNextFrame) {
    std::atomic<int> ran{0};
    bool onMain = false;
    std::thread worker([&] {
        EXPECT_FALSE(MainThread::IsMainThread());
        for (int i = 0; i < 100; ++i)
            MainThread::Post([&] {
                onMain = MainThread::IsMainThread();
                ++ran;
            });
    });
    // Joined first, so all 100 posts are in the queue and a count of 0 can only mean that nothing
    // ran early.
    worker.join();
    EXPECT_EQ(ran.load(), 0);
    Frames(1);
    EXPECT_EQ(ran.load(), 100);
    EXPECT_TRUE(onMain);
}

TEST_F(MainThreadTest, WorkPostedWhileDrainingWaitsForTheNextFrame) {
    std::vector<int> order;
    MainThread::Post([&] {
        order.push_back(1);
        MainThread::Post([&] { order.push_back(2); });
    });
    Frames(1);
    EXPECT_EQ(order, (std::vector<int>{1}));
    Frames(1);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST_F(MainThreadTest, ThrowingWorkDoesNotStopTheRest) {
    int ran = 0;
    // Throws an int, not a std::exception, so a handler for standard exceptions alone would not
    // catch it.
    MainThread::Post([] { throw 7; });
    MainThread::Post([&] { ++ran; });
    Frames(1);
    EXPECT_EQ(ran, 1);
}

TEST_F(MainThreadTest, QueueRunsBeforeUpdates) {
    struct Probe : Component {
        bool* flag = nullptr;
        bool seen = false;
        // Copies the flag as it stands during the update, which shows whether the posted work came
        // first.
        void Update() override { seen = *flag; }
    };
    bool flag = false;
    Probe& p = Root().AddChild("p").AddComponent<Probe>();
    p.flag = &flag;
    MainThread::Post([&] { flag = true; });
    Frames(1);
    EXPECT_TRUE(p.seen);
}

} // namespace
