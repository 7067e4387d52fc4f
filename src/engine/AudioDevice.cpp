/*
 * Measures WAV files and keeps account of voices without producing sound. LoadClip measures a file
 * and caches the clip, Play records the start time, and Update drops the voices whose time is up.
 * The map of voices is the only record of what plays, so a finished, stopped or unknown id gets
 * the same answer from every query.
 */
#include "engine/AudioDevice.h"

#include "engine/Assets.h"
#include "engine/Engine.h"
#include "engine/Log.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace engine {

namespace {
// Builds the value byte by byte, lowest first, whatever the byte order of the machine: 44 AC 00 00
// gives 44100.
std::uint32_t ReadU32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Float sums of frame times fall a hair short of the exact duration.
constexpr double kTimeEpsilon = 1e-6;
} // namespace

std::optional<double> ReadWavDuration(const std::string& filePath) {
    std::ifstream in(filePath, std::ios::binary);
    if (!in)
        return std::nullopt;
    in.seekg(0, std::ios::end);
    const std::streamoff fileSize = in.tellg();
    in.seekg(0, std::ios::beg);
    unsigned char header[12];
    if (!in.read(reinterpret_cast<char*>(header), 12) || std::memcmp(header, "RIFF", 4) != 0 ||
        std::memcmp(header + 8, "WAVE", 4) != 0)
        return std::nullopt;
    std::uint32_t byteRate = 0;
    std::streamoff pos = 12;
    // Walks the chunks by their sizes, since others may stand before "fmt " or "data". Fewer than
    // 8 bytes left cannot hold a chunk header and end the search.
    while (pos + 8 <= fileSize) {
        unsigned char chunk[8];
        in.seekg(pos);
        if (!in.read(reinterpret_cast<char*>(chunk), 8))
            return std::nullopt;
        std::uint32_t size = ReadU32(chunk + 4);
        std::streamoff body = pos + 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            // The byte rate sits at offset 8 of the format's first 16 bytes. A longer chunk is
            // fine, because the next seek is computed from its size and not from where this read
            // stopped.
            if (size < 16)
                return std::nullopt;
            unsigned char fmt[16];
            if (!in.read(reinterpret_cast<char*>(fmt), 16))
                return std::nullopt;
            byteRate = ReadU32(fmt + 8);
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (byteRate == 0)
                return std::nullopt; // data before fmt, or a zero byte rate
            // Streams written without knowing their length put 0 or 0xFFFFFFFF here.
            std::streamoff available = fileSize - body;
            // A size larger than the rest of the file is also replaced by what is there. With
            // 88200 bytes left at 88200 bytes a second, a stored size of 0 gives 1.0 second.
            std::streamoff dataSize =
                (size == 0 || size == 0xFFFFFFFFu || static_cast<std::streamoff>(size) > available)
                    ? available
                    : static_cast<std::streamoff>(size);
            return static_cast<double>(dataSize) / static_cast<double>(byteRate);
        }
        // Chunks are padded to an even length: a body at 20 with size 5 puts the next chunk at 26.
        pos = body + static_cast<std::streamoff>(size) + (size & 1u);
    }
    return std::nullopt;
}

std::shared_ptr<AudioClip> NullAudioDevice::LoadClip(const std::string& assetPath) {
    if (auto it = m_cache.find(assetPath); it != m_cache.end())
        return it->second;
    std::filesystem::path file =
        std::filesystem::path(assetPath).is_absolute() ? std::filesystem::path(assetPath) : Assets::Path(assetPath);
    std::optional<double> duration = ReadWavDuration(file.string());
    if (!duration) {
        Log().error("Sound {} is missing or not a readable WAV file", file.string());
        return nullptr;
    }
    auto clip = std::make_shared<AudioClip>(assetPath, *duration);
    // Only successes are cached, so a file that could not be read is tried again on the next call.
    // The key is the path as given.
    m_cache[assetPath] = clip;
    return clip;
}

VoiceId NullAudioDevice::Play(const std::shared_ptr<AudioClip>& clip, float volume, bool loop) {
    if (!clip)
        return 0;
    // Ids start at 1 and are not reused, so 0 can mean none and a stale id cannot reach a newer
    // voice.
    VoiceId id = m_nextId++;
    Voice v;
    // The voice shares ownership, so the clip's duration and path stay available even if the
    // caller lets go of it.
    v.clip = clip;
    v.volume = volume;
    v.loop = loop;
    v.start = Now();
    m_voices.emplace(id, std::move(v));
    ++m_started;
    return id;
}

void NullAudioDevice::Stop(VoiceId voice) { m_voices.erase(voice); }

void NullAudioDevice::SetVolume(VoiceId voice, float volume) {
    if (auto it = m_voices.find(voice); it != m_voices.end())
        it->second.volume = volume;
}

bool NullAudioDevice::IsPlaying(VoiceId voice) const { return m_voices.count(voice) != 0; }

double NullAudioDevice::PlaybackTime(VoiceId voice) const {
    auto it = m_voices.find(voice);
    if (it == m_voices.end())
        return 0.0;
    const Voice& v = it->second;
    double duration = v.clip->Duration();
    double elapsed = Now() - v.start;
    // The epsilon makes a loop wrap on time: at 0.9999999 s into a 0.5 s clip, plain fmod would
    // give nearly 0.5, while this gives a tiny negative number that is raised to 0. A zero
    // duration must not reach fmod, which would return NaN.
    if (v.loop && duration > 0.0)
        return std::max(0.0, std::fmod(elapsed + kTimeEpsilon, duration) - kTimeEpsilon);
    // A finished voice stays in the map until the next Update, so its time is capped at the
    // duration.
    return elapsed < duration ? elapsed : duration;
}

double NullAudioDevice::Now() const {
    // The engine's real time, so a sound started at any point of a frame counts from that
    // frame's time, as timed waits do.
    if (const Engine* engine = Engine::TryGet())
        return engine->GetClocks().realtime;
    return m_ownClock;
}

void NullAudioDevice::Update(double realDt) {
    // Advanced even while an engine supplies the time, and before Now() is read, so that without
    // an engine this frame's time already counts below.
    m_ownClock += realDt;
    const double now = Now();
    for (auto it = m_voices.begin(); it != m_voices.end();) {
        Voice& v = it->second;
        // Looping voices leave only through Stop. A clip of zero length ends at the first Update
        // after it starts.
        if (!v.loop && now - v.start + kTimeEpsilon >= v.clip->Duration())
            it = m_voices.erase(it);
        else
            ++it;
    }
}

float NullAudioDevice::VoiceVolume(VoiceId voice) const {
    auto it = m_voices.find(voice);
    return it == m_voices.end() ? 0.0f : it->second.volume;
}

std::string NullAudioDevice::VoiceClipPath(VoiceId voice) const {
    auto it = m_voices.find(voice);
    return it == m_voices.end() ? std::string() : it->second.clip->Path();
}

} // namespace engine
