/*
 * Holds one set of manager callbacks for the whole process and lets a button consult it at start:
 * it shows at once if modification is already enabled, otherwise it hides and waits for the event.
 * SetManager has to run before a button's Start, which subscribes only there.
 */
#include "ui/ads/ModifyConsentButton.h"

#include "engine/Node.h"

#include <utility>

namespace AdViews {

namespace {
ConsentOptions& Options() {
    static ConsentOptions options;
    return options;
}
} // namespace

void ModifyConsentButton::SetManager(ConsentOptions options) { Options() = std::move(options); }
const ConsentOptions& ModifyConsentButton::Manager() { return Options(); }

void ModifyConsentButton::Start() {
    const ConsentOptions& m = Options();
    if (m.isModificationEnabled && m.isModificationEnabled())
        return OnConsentFormModificationEnabled();
    SetVisible(false);
    if (m.onModificationEnabled)
        m_subscription = m.onModificationEnabled([this] { OnConsentFormModificationEnabled(); });
}

void ModifyConsentButton::OnConsentFormModificationEnabled() {
    SetVisible(true);
    // Start may come here directly with no subscription made. One event is enough, since nothing
    // later hides the button again.
    m_subscription.Disconnect();
}

void ModifyConsentButton::OnDestroy() { m_subscription.Disconnect(); }

void ModifyConsentButton::ButtonClick() {
    if (Options().showConsentForm)
        Options().showConsentForm();
}

void ModifyConsentButton::SetVisible(bool visible) {
    if (_buttonObject)
        _buttonObject->SetActive(visible);
    if (onVisibility)
        onVisibility(visible);
}

} // namespace AdViews
