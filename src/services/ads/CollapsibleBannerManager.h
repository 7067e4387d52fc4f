#pragma once
// The table's collapsible banner. Until the ads issue brings banners there is none to show:
// the calls log their decision and keep the requested state, so callers behave the same.

namespace Brevant {

class CollapsibleBannerManager {
public:
    static CollapsibleBannerManager& Instance();

    void ShowBanner(bool isCollapsible, bool newGame);
    void DestroyBanner();

    /// The table asked for a banner and has not removed it since.
    bool BannerRequested() const { return m_requested; }

private:
    bool m_requested = false;
};

} // namespace Brevant
