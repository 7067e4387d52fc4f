#pragma once
// The store's in-app review service. The desktop has none: both steps report an error, so the
// caller falls back to the store page. Answers always arrive on the main thread.

#include <functional>
#include <memory>
#include <string>

namespace platform {

/// What the store hands back for one review flow.
struct ReviewInfo {
    std::string token;
};

/// An answer of the review service: `error` is empty on success.
struct ReviewAnswer {
    std::string error;
    ReviewInfo info;
    bool Ok() const { return error.empty(); }
};

class InAppReview {
public:
    using RequestDone = std::function<void(ReviewAnswer)>;
    using LaunchDone = std::function<void(std::string error)>;

    virtual ~InAppReview() = default;

    /// Asks the store for a review flow.
    virtual void RequestReviewFlow(RequestDone done);
    /// Shows the review window for a flow that RequestReviewFlow returned.
    virtual void LaunchReviewFlow(const ReviewInfo& info, LaunchDone done);

    /// The device's review service (through the factory when one is set).
    static std::unique_ptr<InAppReview> Create();
    /// Replaces what Create returns (tests); an empty function restores the device's.
    static void SetFactory(std::function<std::unique_ptr<InAppReview>()> factory);

    static constexpr const char* kDesktopError = "In-app review is not available on this device";
};

} // namespace platform
