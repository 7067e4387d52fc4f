#include "services/ads/CollapsibleBannerManager.h"

#include "engine/Log.h"
#include "engine/Trace.h"

namespace Brevant {

CollapsibleBannerManager& CollapsibleBannerManager::Instance() {
    static CollapsibleBannerManager manager;
    return manager;
}

void CollapsibleBannerManager::ShowBanner(bool isCollapsible, bool newGame) {
    m_requested = true;
    engine::Log().info("[BANNER] Collapsible Manager -> ShowBanner collapsible={} newGame={}: no ad ready",
                       isCollapsible, newGame);
    engine::Trace::Emit("ad_banner", {{"action", "show"}, {"collapsible", isCollapsible}});
}

void CollapsibleBannerManager::DestroyBanner() {
    m_requested = false;
    engine::Log().info("[BANNER] Collapsible Manager -> DestroyBanner");
    engine::Trace::Emit("ad_banner", {{"action", "destroy"}});
}

} // namespace Brevant
