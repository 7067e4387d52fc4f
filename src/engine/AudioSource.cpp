/*
 * Runs one restartable main voice and a list of overlapping one-shots on the engine's audio
 * device. The device is looked up at each use, so without an engine or device the playback calls
 * do nothing and the queries report silence. Voice id 0 means no voice. Update starts the clip
 * once if playOnAwake is set, then keeps the main voice's volume in step with the fields.
 */
#include "engine/AudioSource.h"

#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/Node.h"

#include <algorithm>

namespace engine {

namespace {
AudioDevice* Device() {
    Engine* engine = Engine::TryGet();
    return engine ? engine->GetAudioDevice() : nullptr;
}
} // namespace

void AudioSource::Play() {
    AudioDevice* device = Device();
    if (device && m_voice)
        device->Stop(m_voice);
    // Cleared even when there is no device or clip, so no old id outlives the call.
    m_voice = 0;
    if (!device || !clip)
        return;
    m_voice = device->Play(clip, EffectiveVolume(), loop);
    m_appliedVolume = EffectiveVolume();
}

void AudioSource::PlayOneShot(const std::shared_ptr<AudioClip>& oneShot, float volumeScale) {
    AudioDevice* device = Device();
    if (!device || !oneShot)
        return;
    // Finished voices are dropped before each new one, so the list does not grow with every shot
    // played.
    std::erase_if(m_oneShots, [device](VoiceId v) { return !device->IsPlaying(v); });
    if (VoiceId v = device->Play(oneShot, EffectiveVolume() * volumeScale, false))
        m_oneShots.push_back(v);
}

void AudioSource::Stop() {
    AudioDevice* device = Device();
    if (device) {
        if (m_voice)
            device->Stop(m_voice);
        for (VoiceId v : m_oneShots)
            device->Stop(v);
    }
    m_voice = 0;
    m_oneShots.clear();
}

bool AudioSource::IsPlaying() const {
    AudioDevice* device = Device();
    if (!device)
        return false;
    if (m_voice && device->IsPlaying(m_voice))
        return true;
    return std::any_of(m_oneShots.begin(), m_oneShots.end(), [device](VoiceId v) { return device->IsPlaying(v); });
}

double AudioSource::time() const {
    AudioDevice* device = Device();
    return device && m_voice ? device->PlaybackTime(m_voice) : 0.0;
}

void AudioSource::Awake() {}

void AudioSource::Update() {
    if (playOnAwake && !m_autoPlayed) {
        // Fields are set after AddComponent, so "on awake" means before the first update.
        m_autoPlayed = true;
        Play();
    }
    AudioDevice* device = Device();
    // Comparing with the last applied volume avoids a device call every frame. One-shots keep the
    // volume they started with.
    if (device && m_voice && EffectiveVolume() != m_appliedVolume && device->IsPlaying(m_voice)) {
        device->SetVolume(m_voice, EffectiveVolume());
        m_appliedVolume = EffectiveVolume();
    }
}

} // namespace engine
