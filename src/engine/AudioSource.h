#pragma once
// AudioSource: a component that plays one clip through the engine's audio device.

#include "engine/AudioDevice.h"
#include "engine/Component.h"

#include <memory>
#include <vector>

namespace engine {

class AudioSource : public Component {
public:
    std::shared_ptr<AudioClip> clip;
    float volume = 1.0f;
    bool loop = false;
    bool playOnAwake = false;
    bool mute = false;

    /// Plays the clip from the start (stopping what this source was playing).
    void Play();
    /// Plays a clip once without changing `clip` (overlapping sounds use several voices).
    void PlayOneShot(const std::shared_ptr<AudioClip>& oneShot, float volumeScale = 1.0f);
    void Stop();
    bool IsPlaying() const;
    /// Seconds into the clip being played (0 when stopped).
    double time() const;

    void Awake() override;
    void Update() override;
    void OnDisable() override { Stop(); }
    void OnDestroy() override { Stop(); }

private:
    float EffectiveVolume() const { return mute ? 0.0f : volume; }
    VoiceId m_voice = 0;
    std::vector<VoiceId> m_oneShots;
    float m_appliedVolume = -1.0f;
    bool m_autoPlayed = false;
};

} // namespace engine
