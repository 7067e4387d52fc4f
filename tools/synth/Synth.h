// Small offline synthesiser for the game's sound effects and music loops:
// oscillators, envelopes, a one-pole filter, mixing into a buffer and a WAV writer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace synth {

constexpr int kSampleRate = 44100;

enum class Wave { Sine, Triangle, Square, Saw, Noise };

/// Attack/decay/sustain/release envelope; times in seconds, sustain level 0..1.
struct Envelope {
    float attack = 0.005f;
    float decay = 0.1f;
    float sustain = 0.0f;
    float release = 0.05f;
    /// Level at time t of a note held for `hold` seconds (release starts at `hold`).
    float Level(float t, float hold) const;
    /// Total length of a note held for `hold` seconds, release included.
    float Length(float hold) const { return hold + release; }
};

/// One synthesised note: a main oscillator plus an optional detuned second one,
/// an exponential pitch glide, a low-pass filter and an envelope.
struct Voice {
    Wave wave = Wave::Sine;
    float freq = 440.0f;
    float freqEnd = 0.0f;   // 0 keeps the pitch; else glides exponentially to it
    float glideTime = 0.0f; // seconds to reach freqEnd
    float detune = 0.0f;    // cents of a second oscillator; 0 = none
    float harmonic2 = 0.0f; // level of the octave overtone (sine)
    float harmonic3 = 0.0f; // level of the twelfth overtone (sine)
    float vibratoHz = 0.0f;
    float vibratoCents = 0.0f;
    float lowpassHz = 0.0f; // 0 = no filter
    float gain = 0.5f;
    Envelope env;
};

/// A mono float buffer that notes are mixed into.
class Buffer {
public:
    explicit Buffer(float seconds);
    /// Mixes a note starting at `start`, held for `hold` seconds. With `wrap` the part
    /// that runs past the end is added at the start, which makes seamless loops.
    void Add(const Voice& voice, float start, float hold, bool wrap = false);
    /// Applies a feedback echo (delay in seconds, feedback 0..1, wet level); wraps around.
    void Echo(float delay, float feedback, float wet, bool wrap);
    /// Scales so the peak is `peak` (0..1); silence stays silent.
    void Normalize(float peak);
    /// Short fade-in and fade-out so a one-shot never clicks.
    void FadeEdges(float seconds);
    /// Writes 16-bit PCM mono WAV; false on I/O error.
    bool WriteWav(const std::string& path) const;

    float Seconds() const { return float(m_samples.size()) / kSampleRate; }
    const std::vector<float>& Samples() const { return m_samples; }

private:
    std::vector<float> m_samples;
};

/// Frequency of a MIDI note number (69 = A4 = 440 Hz).
float Midi(float note);

} // namespace synth
