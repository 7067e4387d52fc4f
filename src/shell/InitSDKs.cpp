/*
 * Counts down through the actions present at Start, one per Update; an empty one still uses its
 * frame.
 */
#include "shell/InitSDKs.h"

void InitSDKs::Start() { m_remainingSDKs = static_cast<int>(m_initializations.size()); }

void InitSDKs::Update() {
    if (m_remainingSDKs < 1)
        return;
    --m_remainingSDKs;
    if (m_initializations[static_cast<size_t>(m_remainingSDKs)])
        m_initializations[static_cast<size_t>(m_remainingSDKs)]();
}
