#pragma once
// The rating flow: the store's in-app review, falling back to the store page when the review
// window cannot be shown. One per run; it survives scene changes.

#include "engine/Component.h"
#include "engine/Routine.h"

#include <memory>
#include <string>

namespace platform {
class InAppReview;
}

class RateNativo : public engine::Component {
public:
    static RateNativo* Instance;

    std::unique_ptr<platform::InAppReview> _reviewManager;
    std::string androidRateUrl;
    /// The application's identifier appended to androidRateUrl.
    std::string sIdAplicacion;
    bool androidRateRequested = false;
    bool abrirUrl = false;

    RateNativo();
    ~RateNativo() override;

    /// Starts the rating flow.
    void Rate();
    /// Cleared focus means the review window was shown: the store page is not opened after it.
    void OnApplicationFocus(bool hasFocus);
    /// Opens androidRateUrl + identifier with the system (nothing when that is empty).
    void AbrirPaginaTienda();

    /// True for a copy that found a live Instance and removed itself.
    bool IsDuplicate() const { return m_duplicate; }

    void Start() override;
    void OnDestroy() override;

private:
    engine::Routine InitAndroidRateFlowRequestOperation();

    bool m_duplicate = false;
};
