/*
 * Keeps the process-wide presenter pointer, which is null until Set installs one.
 */
#include "services/ads/AdPresenter.h"

namespace Brevant {

namespace {
AdPresenter* g_presenter = nullptr;
}

AdPresenter* AdPresenter::Get() { return g_presenter; }

void AdPresenter::Set(AdPresenter* presenter) { g_presenter = presenter; }

} // namespace Brevant
