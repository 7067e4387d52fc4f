#pragma once
// Audio output: clips, the device interface, and the null device that keeps the books headless.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

namespace engine {

/// A loaded sound. Devices derive from it to hold their own sample data.
class AudioClip {
public:
    AudioClip(std::string path, double durationSeconds) : m_path(std::move(path)), m_duration(durationSeconds) {}
    virtual ~AudioClip() = default;
    /// The asset path it was loaded from.
    const std::string& Path() const { return m_path; }
    double Duration() const { return m_duration; }

private:
    std::string m_path;
    double m_duration;
};

/// The length of a PCM WAV file from its header (fmt byte rate and data size); nullopt for a
/// file that is missing or not a readable WAV.
std::optional<double> ReadWavDuration(const std::string& filePath);

/// One playing sound on a device; 0 is none.
using VoiceId = std::uint64_t;

class AudioDevice {
public:
    virtual ~AudioDevice() = default;
    /// Loads an asset ("sounds/click.wav"); nullptr (logged) when it cannot be read.
    virtual std::shared_ptr<AudioClip> LoadClip(const std::string& assetPath) = 0;
    /// Starts a clip; 0 when it cannot play.
    virtual VoiceId Play(const std::shared_ptr<AudioClip>& clip, float volume, bool loop) = 0;
    virtual void Stop(VoiceId voice) = 0;
    virtual void SetVolume(VoiceId voice, float volume) = 0;
    virtual bool IsPlaying(VoiceId voice) const = 0;
    /// Seconds into the clip (wrapping for loops); 0 when not playing.
    virtual double PlaybackTime(VoiceId voice) const = 0;
    /// Once a frame with the real time that passed (the engine's audio bookkeeping step).
    virtual void Update(double realDt) = 0;
    /// Number of voices playing now.
    virtual int PlayingCount() const = 0;
};

/// Plays nothing, but knows which voices play and for how long (advanced by real time), so
/// clean-up logic that waits for sounds to end behaves as with a real device.
class NullAudioDevice : public AudioDevice {
public:
    std::shared_ptr<AudioClip> LoadClip(const std::string& assetPath) override;
    VoiceId Play(const std::shared_ptr<AudioClip>& clip, float volume, bool loop) override;
    void Stop(VoiceId voice) override;
    void SetVolume(VoiceId voice, float volume) override;
    bool IsPlaying(VoiceId voice) const override;
    double PlaybackTime(VoiceId voice) const override;
    void Update(double realDt) override;
    int PlayingCount() const override { return static_cast<int>(m_voices.size()); }

    /// Voices started since creation (a count for tests and diagnostics).
    std::uint64_t StartedCount() const { return m_started; }
    /// The volume a voice plays at (0 when not playing).
    float VoiceVolume(VoiceId voice) const;
    /// The clip path of a voice (empty when not playing).
    std::string VoiceClipPath(VoiceId voice) const;

private:
    struct Voice {
        std::shared_ptr<AudioClip> clip;
        float volume = 1.0f;
        bool loop = false;
        double start = 0.0; // Now() when it started
    };
    double Now() const;
    double m_ownClock = 0.0;
    std::unordered_map<VoiceId, Voice> m_voices;
    std::unordered_map<std::string, std::shared_ptr<AudioClip>> m_cache;
    VoiceId m_nextId = 1;
    std::uint64_t m_started = 0;
};

} // namespace engine
