/*
 * Gives the splash object an audio source for its sound and loads the next scene by name;
 * PlaySound does nothing until Awake has found or added the source.
 */
#include "shell/SplashAnimFunctions.h"

#include "engine/AudioSource.h"
#include "engine/Engine.h"
#include "engine/Node.h"
#include "shell/PrefsKeys.h"

void SplashAnimFunctions::Awake() {
    m_source = GetNode().GetComponent<engine::AudioSource>();
    if (!m_source)
        m_source = &GetNode().AddComponent<engine::AudioSource>();
    m_source->playOnAwake = false;
    m_source->clip = sound;
}

void SplashAnimFunctions::PlaySound() {
    // Silent only when flag A is nonzero and flag B is not 1.
    if (GetPref(PrefsKeys::splashFlagA) != 0 && GetPref(PrefsKeys::splashFlagB) != 1)
        return;
    if (!m_source)
        return;
    if (!m_source->clip)
        m_source->clip = sound;
    m_source->Play();
}

void SplashAnimFunctions::GoToScene() { engine::Engine::Get().Scenes().LoadScene(sceneToGo); }
