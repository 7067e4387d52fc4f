/*
 * Supplies the review service used when no factory is set: both steps answer with the same error
 * through the main thread's queue. Create asks the factory first, so a replacement takes over both
 * steps.
 */
#include "platform/InAppReview.h"

#include "engine/Log.h"
#include "engine/MainThread.h"

namespace platform {

namespace {
std::function<std::unique_ptr<InAppReview>()>& Factory() {
    static std::function<std::unique_ptr<InAppReview>()> factory;
    return factory;
}
} // namespace

void InAppReview::RequestReviewFlow(RequestDone done) {
    engine::Log().info("InAppReview: {}", kDesktopError);
    // Answered like a store would: later, on the main thread.
    engine::MainThread::Post([done = std::move(done)] {
        if (done)
            done(ReviewAnswer{kDesktopError, {}});
    });
}

void InAppReview::LaunchReviewFlow(const ReviewInfo&, LaunchDone done) {
    engine::MainThread::Post([done = std::move(done)] {
        if (done)
            done(kDesktopError);
    });
}

std::unique_ptr<InAppReview> InAppReview::Create() {
    // An empty std::function tests false, which leads to the default service.
    if (auto& factory = Factory())
        return factory();
    return std::make_unique<InAppReview>();
}

void InAppReview::SetFactory(std::function<std::unique_ptr<InAppReview>()> factory) { Factory() = std::move(factory); }

} // namespace platform
