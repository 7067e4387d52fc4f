#pragma once
// Operations the splash animation calls: its sound and the jump to the first game scene.

#include "engine/Component.h"

#include <memory>
#include <string>

namespace engine {
class AudioClip;
class AudioSource;
} // namespace engine

class SplashAnimFunctions : public engine::Component {
public:
    std::shared_ptr<engine::AudioClip> sound;
    std::string sceneToGo = "Game";

    void Awake() override;
    void PlaySound();
    /// Loads `sceneToGo` directly, without the transition overlay.
    void GoToScene();

    engine::AudioSource* Source() const { return m_source; }

private:
    engine::AudioSource* m_source = nullptr;
};
