/*
 * Plays clips on SDL_mixer channels and hands out voice ids that outlast the channels they started
 * on. The factory opens the audio output and falls back to a silent device on failure. Play
 * records a voice in m_voices and its id in m_channelOwner; the other calls go through Find, which
 * accepts a voice only while it still owns its channel. Update must run regularly to drop voices
 * whose channel has finished.
 */
#include "engine/Assets.h"
#include "engine/Log.h"
#include "engine/sdl/SdlRenderer.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

namespace engine {
namespace {

// Owns the chunk and frees it with the last shared reference, so a Voice holding the clip keeps
// its samples alive while they play.
class MixerClip final : public AudioClip {
public:
    MixerClip(std::string path, double duration, Mix_Chunk* chunk)
        : AudioClip(std::move(path), duration), m_chunk(chunk) {}
    // Freeing after the mixer closed is safe: SDL_mixer then holds no channel to check.
    ~MixerClip() override { Mix_FreeChunk(m_chunk); }
    Mix_Chunk* Chunk() const { return m_chunk; }

private:
    Mix_Chunk* m_chunk;
};

class MixerAudioDevice final : public AudioDevice {
public:
    MixerAudioDevice() {
        Mix_QuerySpec(&m_frequency, &m_format, &m_channels);
        // One slot per mixer channel; 0 marks a channel without an owner, which works because ids
        // start at 1.
        m_channelOwner.assign(std::size_t(Mix_AllocateChannels(32)), 0);
    }

    ~MixerAudioDevice() override {
        // Playback halts before the voices and cached clips are released, so no channel is still
        // reading a chunk being freed. The final call balances the initialisation in
        // CreateMixerAudioDevice.
        Mix_HaltChannel(-1);
        m_voices.clear();
        m_cache.clear();
        Mix_CloseAudio();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    std::shared_ptr<AudioClip> LoadClip(const std::string& assetPath) override {
        if (auto it = m_cache.find(assetPath); it != m_cache.end())
            return it->second;
        const std::string file = Assets::Path(assetPath).string();
        Mix_Chunk* chunk = Mix_LoadWAV(file.c_str());
        if (!chunk) {
            Log().warn("audio: cannot load {}: {}", file, Mix_GetError());
            return nullptr;
        }
        // Mix_LoadWAV converts to the output format, so the length follows from that format:
        // 16-bit stereo has 4 bytes per frame, and 352800 bytes at 44100 Hz last 2 seconds.
        const int bytesPerFrame = std::max(1, int(SDL_AUDIO_BITSIZE(m_format) / 8) * m_channels);
        const double duration = m_frequency > 0 ? double(chunk->alen) / double(bytesPerFrame) / m_frequency : 0.0;
        auto clip = std::make_shared<MixerClip>(assetPath, duration, chunk);
        m_cache[assetPath] = clip;
        return clip;
    }

    VoiceId Play(const std::shared_ptr<AudioClip>& clip, float volume, bool loop) override {
        if (!clip)
            return 0;
        auto mixerClip = std::dynamic_pointer_cast<MixerClip>(clip);
        if (!mixerClip) // a clip loaded by another device: load it here by its path
            mixerClip = std::dynamic_pointer_cast<MixerClip>(LoadClip(clip->Path()));
        if (!mixerClip)
            return 0;
        int channel = Mix_PlayChannel(-1, mixerClip->Chunk(), loop ? -1 : 0);
        // With all channels busy the pool doubles, 32 to 64 to 128 to 256, and the play is tried
        // once more; from 256 on the sound is dropped instead.
        if (channel < 0 && m_channelOwner.size() < 256) {
            m_channelOwner.resize(std::size_t(Mix_AllocateChannels(int(m_channelOwner.size() * 2))), 0);
            channel = Mix_PlayChannel(-1, mixerClip->Chunk(), loop ? -1 : 0);
        }
        if (channel < 0) {
            Log().warn("audio: no free channel for {}", clip->Path());
            return 0;
        }
        Mix_Volume(channel, ToMixVolume(volume));
        const VoiceId id = m_nextId++;
        if (std::size_t(channel) >= m_channelOwner.size())
            m_channelOwner.resize(std::size_t(channel) + 1, 0);
        // The mixer may reuse a channel that finished since the last Update. The old voice goes
        // now, because PlayingCount looks only at channels and would count it along with the new
        // one.
        if (VoiceId previous = m_channelOwner[std::size_t(channel)])
            m_voices.erase(previous);
        m_channelOwner[std::size_t(channel)] = id;
        m_voices[id] = {channel, mixerClip, SDL_GetTicks64(), loop};
        return id;
    }

    void Stop(VoiceId voice) override {
        if (const Voice* v = Find(voice)) {
            Mix_HaltChannel(v->channel);
            m_channelOwner[std::size_t(v->channel)] = 0;
        }
        // The erase comes last because v points into this map.
        m_voices.erase(voice);
    }

    void SetVolume(VoiceId voice, float volume) override {
        if (const Voice* v = Find(voice))
            Mix_Volume(v->channel, ToMixVolume(volume));
    }

    bool IsPlaying(VoiceId voice) const override {
        const Voice* v = Find(voice);
        return v && Mix_Playing(v->channel);
    }

    double PlaybackTime(VoiceId voice) const override {
        const Voice* v = Find(voice);
        if (!v || !Mix_Playing(v->channel))
            return 0.0;
        // Time comes from the clock, not from the mixer: 5 seconds into a 2 second clip gives 1.0
        // when looped and 2.0 when not.
        const double elapsed = double(SDL_GetTicks64() - v->startTicks) / 1000.0;
        const double length = v->clip->Duration();
        if (length <= 0)
            return 0.0;
        return v->loop ? std::fmod(elapsed, length) : std::min(elapsed, length);
    }

    void Update(double /*realDt*/) override {
        for (auto it = m_voices.begin(); it != m_voices.end();) {
            if (!Mix_Playing(it->second.channel)) {
                if (m_channelOwner[std::size_t(it->second.channel)] == it->first)
                    m_channelOwner[std::size_t(it->second.channel)] = 0;
                it = m_voices.erase(it);
            } else {
                ++it;
            }
        }
    }

    int PlayingCount() const override {
        int n = 0;
        for (const auto& [id, v] : m_voices)
            if (Mix_Playing(v.channel))
                ++n;
        return n;
    }

private:
    struct Voice {
        int channel = -1;
        std::shared_ptr<MixerClip> clip;
        Uint64 startTicks = 0;
        bool loop = false;
    };

    // Maps 0..1 to the mixer's 0..128, so 0.5 gives 64; NaN and infinities become silence.
    static int ToMixVolume(float volume) {
        return int(std::lround(std::clamp(std::isfinite(volume) ? volume : 0.0f, 0.0f, 1.0f) * MIX_MAX_VOLUME));
    }

    // A voice whose channel went to a newer voice has ended.
    const Voice* Find(VoiceId voice) const {
        auto it = m_voices.find(voice);
        if (it == m_voices.end())
            return nullptr;
        const int ch = it->second.channel;
        if (ch < 0 || std::size_t(ch) >= m_channelOwner.size() || m_channelOwner[std::size_t(ch)] != voice)
            return nullptr;
        return &it->second;
    }

    int m_frequency = 0;
    Uint16 m_format = 0;
    int m_channels = 0;
    std::vector<VoiceId> m_channelOwner;
    std::unordered_map<VoiceId, Voice> m_voices;
    std::unordered_map<std::string, std::shared_ptr<AudioClip>> m_cache;
    VoiceId m_nextId = 1;
};

} // namespace

// If the output does not open, the subsystem is shut down here, since no MixerAudioDevice exists
// whose destructor would do it.
std::unique_ptr<AudioDevice> CreateMixerAudioDevice() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        Log().warn("audio: no audio ({}), sound is silent", SDL_GetError());
        return std::make_unique<NullAudioDevice>();
    }
    if (Mix_OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 1024) != 0) {
        Log().warn("audio: no output device opens ({}), sound is silent", Mix_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return std::make_unique<NullAudioDevice>();
    }
    return std::make_unique<MixerAudioDevice>();
}

} // namespace engine
