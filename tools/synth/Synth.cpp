/*
 * Renders notes sample by sample into a mono float buffer and writes the result as a WAV file.
 * Buffer::Add sets up Oscillators for a note, applies pitch changes, overtones and a low-pass,
 * scales the result by Envelope::Level and sums it into the buffer. Echo, Normalize and FadeEdges
 * then rework the whole buffer in place, so they belong after the last Add. Samples may exceed 1
 * while mixing, and WriteWav clips whatever is still above it. Add also steps a global noise seed,
 * which makes noise depend on the order of calls.
 */
#include "Synth.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace synth {
namespace {

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;

// Band-limiting correction for the discontinuities of square and saw waves.
float PolyBlep(float t, float dt) {
    // dt is the phase step per sample, and the correction is nonzero within one step of the wrap.
    // For dt = 0.01, t = 0.005 gives -0.25 and t = 0.995 gives 0.25, which softens a rising jump;
    // falling jumps subtract it. With dt = 0 neither branch runs, so nothing divides by zero.
    if (t < dt) {
        t /= dt;
        return t + t - t * t - 1.0f;
    }
    if (t > 1.0f - dt) {
        t = (t - 1.0f) / dt;
        return t * t + t + t + 1.0f;
    }
    return 0.0f;
}

struct Oscillator {
    Wave wave;
    float phase = 0.0f; // 0..1
    uint32_t noise = 0x1234567u;

    float Next(float freq) {
        // The cap of 0.5 keeps phase + dt below 1.5, so the single subtraction below is enough to
        // bring phase back under 1.
        const float dt = std::clamp(freq / kSampleRate, 0.0f, 0.5f);
        float v = 0.0f;
        switch (wave) {
        case Wave::Sine: v = std::sin(kTwoPi * phase); break;
        case Wave::Triangle: v = 1.0f - 4.0f * std::fabs(phase - 0.5f); break;
        case Wave::Square:
            v = phase < 0.5f ? 1.0f : -1.0f;
            v += PolyBlep(phase, dt);
            v -= PolyBlep(std::fmod(phase + 0.5f, 1.0f), dt);
            break;
        case Wave::Saw: v = 2.0f * phase - 1.0f - PolyBlep(phase, dt); break;
        case Wave::Noise:
            noise = noise * 1664525u + 1013904223u;
            // The top 24 bits fit a float exactly and map to -1 up to just below 1.
            v = float(noise >> 8) / float(1u << 23) - 1.0f;
            break;
        }
        phase += dt;
        if (phase >= 1.0f)
            phase -= 1.0f;
        return v;
    }
};

uint32_t g_noiseSeed = 0x9E3779B9u;

} // namespace

float Midi(float note) { return 440.0f * std::pow(2.0f, (note - 69.0f) / 12.0f); }

float Envelope::Level(float t, float hold) const {
    if (t < 0.0f)
        return 0.0f;
    auto held = [this](float x) {
        if (x < attack)
            return attack > 0.0f ? x / attack : 1.0f;
        x -= attack;
        // Exponential-looking decay towards the sustain level.
        const float k = decay > 0.0f ? std::exp(-x * 5.0f / decay) : 0.0f;
        // k starts at 1, so the level joins the end of the attack without a step, and it has
        // fallen to about 0.007 after decay seconds.
        return sustain + (1.0f - sustain) * k;
    };
    if (t < hold)
        return held(t);
    if (release <= 0.0f)
        return 0.0f;
    const float r = (t - hold) / release;
    if (r >= 1.0f)
        return 0.0f;
    // Release from wherever the note was, ending at exactly zero.
    return held(hold) * (1.0f - r) * (1.0f - r);
}

Buffer::Buffer(float seconds) : m_samples(size_t(std::max(0.0f, seconds) * kSampleRate + 0.5f), 0.0f) {}

void Buffer::Add(const Voice& voice, float start, float hold, bool wrap) {
    if (m_samples.empty())
        return;
    Oscillator a{voice.wave};
    Oscillator b{voice.wave};
    Oscillator h2{Wave::Sine};
    Oscillator h3{Wave::Sine};
    a.noise = g_noiseSeed;
    b.noise = g_noiseSeed * 747796405u + 1u;
    g_noiseSeed = g_noiseSeed * 2891336453u + 1u;
    b.phase = 0.25f;
    const float detuneRatio = std::pow(2.0f, voice.detune / 1200.0f);
    const float filterA = voice.lowpassHz > 0.0f ? 1.0f - std::exp(-kTwoPi * voice.lowpassHz / kSampleRate) : 1.0f;
    float lp1 = 0.0f, lp2 = 0.0f;
    const size_t count = size_t(voice.env.Length(hold) * kSampleRate) + 1;
    const long startIndex = long(std::lround(start * kSampleRate));
    const size_t n = m_samples.size();
    for (size_t i = 0; i < count; ++i) {
        const long idx = startIndex + long(i);
        if (idx < 0)
            continue;
        if (!wrap && size_t(idx) >= n)
            break;
        const float t = float(i) / kSampleRate;
        float f = voice.freq;
        if (voice.freqEnd > 0.0f && voice.glideTime > 0.0f) {
            const float g = std::min(t / voice.glideTime, 1.0f);
            // Equal times give equal pitch ratios: halfway from 180 to 520 Hz is about 306, not
            // 350.
            f = voice.freq * std::pow(voice.freqEnd / voice.freq, g);
        }
        if (voice.vibratoHz > 0.0f) {
            f *= std::pow(2.0f, voice.vibratoCents / 1200.0f * std::sin(kTwoPi * voice.vibratoHz * t));
        }
        float v = a.Next(f);
        if (voice.detune != 0.0f)
            v = 0.5f * (v + b.Next(f * detuneRatio));
        if (voice.harmonic2 > 0.0f)
            v += voice.harmonic2 * h2.Next(f * 2.0f);
        if (voice.harmonic3 > 0.0f)
            v += voice.harmonic3 * h3.Next(f * 3.0f);
        if (voice.lowpassHz > 0.0f) {
            lp1 += filterA * (v - lp1);
            lp2 += filterA * (lp1 - lp2);
            v = lp2;
        }
        // The modulo folds a wrapped note back to the start as often as needed; without wrap idx
        // is already below n.
        m_samples[size_t(idx) % n] += v * voice.gain * voice.env.Level(t, hold);
    }
}

void Buffer::Echo(float delay, float feedback, float wet, bool wrap) {
    const size_t d = size_t(delay * kSampleRate);
    const size_t n = m_samples.size();
    if (d == 0 || d >= n)
        return;
    std::vector<float> line(n, 0.0f);
    // Two passes around the loop let the wrapped tail feed back into the start.
    const int passes = wrap ? 2 : 1;
    for (int p = 0; p < passes; ++p) {
        for (size_t i = 0; i < n; ++i) {
            size_t src;
            if (i >= d)
                src = i - d;
            else if (wrap)
                src = i + n - d;
            else
                continue;
            // m_samples stays dry until the last loop, so the feedback runs through line alone:
            // wet 0.3 and feedback 0.3 give repeats at 0.3, 0.09 and 0.027.
            line[i] = m_samples[src] + feedback * line[src];
        }
    }
    for (size_t i = 0; i < n; ++i)
        m_samples[i] += wet * line[i];
}

void Buffer::Normalize(float peak) {
    float maxAbs = 0.0f;
    for (float s : m_samples)
        maxAbs = std::max(maxAbs, std::fabs(s));
    if (maxAbs <= 1e-9f)
        return;
    const float k = peak / maxAbs;
    for (float& s : m_samples)
        s *= k;
}

void Buffer::FadeEdges(float seconds) {
    // Capping at half the length keeps the two ramps from overlapping in a very short buffer.
    const size_t f = std::min(size_t(seconds * kSampleRate), m_samples.size() / 2);
    for (size_t i = 0; i < f; ++i) {
        const float k = float(i) / float(f);
        m_samples[i] *= k;
        m_samples[m_samples.size() - 1 - i] *= k;
    }
}

bool Buffer::WriteWav(const std::string& path) const {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    auto u32 = [f](uint32_t v) {
        const unsigned char b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        std::fwrite(b, 1, 4, f);
    };
    auto u16 = [f](uint16_t v) {
        const unsigned char b[2] = {uint8_t(v), uint8_t(v >> 8)};
        std::fwrite(b, 1, 2, f);
    };
    const uint32_t dataBytes = uint32_t(m_samples.size() * 2);
    std::fwrite("RIFF", 1, 4, f);
    u32(36 + dataBytes);
    std::fwrite("WAVEfmt ", 1, 8, f);
    u32(16);
    u16(1); // PCM
    u16(1); // mono
    u32(kSampleRate);
    u32(kSampleRate * 2);
    u16(2);
    u16(16);
    std::fwrite("data", 1, 4, f);
    u32(dataBytes);
    std::vector<int16_t> pcm(m_samples.size());
    for (size_t i = 0; i < m_samples.size(); ++i) {
        // Clamping before scaling keeps a loud sample from wrapping around in int16_t.
        pcm[i] = int16_t(std::lround(std::clamp(m_samples[i], -1.0f, 1.0f) * 32767.0f));
    }
    // Little-endian hosts only (every target of the game is).
    std::fwrite(pcm.data(), 2, pcm.size(), f);
    const bool ok = std::ferror(f) == 0;
    // ferror has to be read before the stream is closed, and fclose stands first here so that it
    // runs even after a write error. It also flushes, so a full disk may show up at this point.
    return std::fclose(f) == 0 && ok;
}

} // namespace synth
