// Build-time generator of the game's sound effects and music loops.
// Usage: synth <asset dir>   (writes <dir>/sounds/*.wav and <dir>/music/*.wav)
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Synth.h"

using namespace synth;

namespace {

// The sound lasts hold + 0.08 s whatever the decay is, because the release starts when the hold
// ends; decay just sets how far the level has dropped by then.
Voice Bell(float freq, float gain, float decay) {
    Voice v;
    v.wave = Wave::Sine;
    v.freq = freq;
    v.harmonic2 = 0.35f;
    v.harmonic3 = 0.12f;
    v.gain = gain;
    v.env = {0.003f, decay, 0.0f, 0.08f};
    return v;
}

Voice Pluck(float freq, float gain) {
    Voice v;
    v.wave = Wave::Triangle;
    v.freq = freq;
    v.harmonic2 = 0.2f;
    v.lowpassHz = 3000.0f;
    v.gain = gain;
    v.env = {0.004f, 0.35f, 0.0f, 0.1f};
    return v;
}

// freq keeps its default because the noise values do not depend on it.
Voice Noise(float lowpass, float gain, float decay) {
    Voice v;
    v.wave = Wave::Noise;
    v.lowpassHz = lowpass;
    v.gain = gain;
    v.env = {0.001f, decay, 0.0f, 0.02f};
    return v;
}

// ---- sound effects -------------------------------------------------------

Buffer Click() {
    // The bell runs to 0.02 + 0.08 = 0.10 s, past this 0.08 s buffer, so its end is cut. By then
    // the envelope is down to about 0.011, and FadeEdges in main takes the rest to zero.
    Buffer b(0.08f);
    Voice v = Bell(1320.0f, 0.6f, 0.05f);
    v.freqEnd = 1100.0f;
    v.glideTime = 0.04f;
    b.Add(v, 0.0f, 0.02f);
    b.Add(Noise(6000.0f, 0.15f, 0.01f), 0.0f, 0.005f);
    return b;
}

Buffer Click2() {
    Buffer b(0.1f);
    Voice v = Bell(880.0f, 0.6f, 0.06f);
    v.freqEnd = 990.0f;
    v.glideTime = 0.03f;
    b.Add(v, 0.0f, 0.02f);
    b.Add(Noise(4000.0f, 0.12f, 0.01f), 0.0f, 0.005f);
    return b;
}

Buffer Wrong() {
    Buffer b(0.5f);
    for (int i = 0; i < 2; ++i) {
        Voice v;
        v.wave = Wave::Square;
        v.freq = i == 0 ? 311.0f : 233.0f;
        v.detune = 12.0f;
        v.lowpassHz = 1400.0f;
        v.gain = 0.4f;
        v.env = {0.005f, 0.4f, 0.6f, 0.06f};
        // The second tone starts at 0.17 s while the first, 0.14 s plus 0.06 s of release, is
        // still fading until 0.20 s. The second ends at 0.17 + 0.22 + 0.06 = 0.45 s, inside the
        // buffer.
        b.Add(v, i * 0.17f, 0.14f + i * 0.08f);
    }
    return b;
}

Buffer Ball() {
    Buffer b(0.45f);
    // A hollow "pop" as the ball drops in, then a short bright ring.
    Voice pop;
    pop.wave = Wave::Sine;
    pop.freq = 180.0f;
    pop.freqEnd = 520.0f;
    pop.glideTime = 0.06f;
    pop.gain = 0.7f;
    pop.env = {0.002f, 0.09f, 0.0f, 0.03f};
    b.Add(pop, 0.0f, 0.06f);
    b.Add(Bell(Midi(84), 0.3f, 0.25f), 0.05f, 0.05f);
    b.Add(Bell(Midi(91), 0.2f, 0.25f), 0.1f, 0.05f);
    return b;
}

Buffer Mark() {
    Buffer b(0.22f);
    // Marimba-like dab.
    Voice v = Bell(Midi(77), 0.6f, 0.12f);
    v.harmonic2 = 0.0f;
    v.harmonic3 = 0.25f;
    b.Add(v, 0.0f, 0.03f);
    b.Add(Noise(2500.0f, 0.2f, 0.02f), 0.0f, 0.01f);
    return b;
}

Buffer Prize() {
    Buffer b(1.2f);
    const float notes[] = {72, 76, 79, 84, 88};
    for (int i = 0; i < 5; ++i)
        b.Add(Bell(Midi(notes[i]), 0.35f, 0.5f), i * 0.09f, 0.08f);
    Voice shimmer = Bell(Midi(96), 0.12f, 0.6f);
    shimmer.vibratoHz = 7.0f;
    shimmer.vibratoCents = 20.0f;
    b.Add(shimmer, 0.45f, 0.2f);
    // Without wrap the echo adds no length, so the buffer needs spare room: the shimmer ends at
    // 0.73 s and leaves 0.47 s for the repeats.
    b.Echo(0.12f, 0.3f, 0.3f, false);
    return b;
}

Buffer BingoFanfare() {
    Buffer b(2.4f);
    // Da-da-da-daaa on a brassy filtered saw over a major chord swell.
    const float rhythm[][3] = {{0.0f, 67, 0.12f}, {0.16f, 67, 0.12f}, {0.32f, 67, 0.12f},
                               {0.48f, 72, 0.5f}, {1.05f, 76, 0.15f}, {1.22f, 79, 0.8f}};
    // The columns are start time, MIDI note and hold time. The last row ends at 1.22 + 0.8 + 0.12
    // = 2.14 s, which leaves some room for the echo.
    for (const auto& r : rhythm) {
        Voice v;
        v.wave = Wave::Saw;
        v.freq = Midi(r[1]);
        v.detune = 8.0f;
        v.lowpassHz = 2600.0f;
        v.vibratoHz = 5.5f;
        v.vibratoCents = 8.0f;
        v.gain = 0.35f;
        v.env = {0.02f, 0.3f, 0.7f, 0.12f};
        b.Add(v, r[0], r[2]);
    }
    for (float n : {60.0f, 64.0f, 67.0f, 72.0f}) {
        Voice pad;
        pad.wave = Wave::Saw;
        pad.freq = Midi(n);
        pad.detune = 10.0f;
        pad.lowpassHz = 1500.0f;
        pad.gain = 0.12f;
        pad.env = {0.25f, 0.8f, 0.6f, 0.5f};
        b.Add(pad, 1.05f, 0.8f);
    }
    for (int i = 0; i < 6; ++i)
        b.Add(Bell(Midi(84 + (i % 3) * 4), 0.15f, 0.3f), 1.2f + i * 0.07f, 0.05f);
    b.Echo(0.15f, 0.25f, 0.25f, false);
    return b;
}

// The order of the two notes gives the direction: main passes 72 then 79 for a joining player,
// which rises, and the reverse for a leaving one.
Buffer Chime(float first, float second) {
    Buffer b(0.6f);
    b.Add(Bell(Midi(first), 0.45f, 0.3f), 0.0f, 0.08f);
    b.Add(Bell(Midi(second), 0.45f, 0.4f), 0.12f, 0.1f);
    return b;
}

Buffer Chat() {
    Buffer b(0.3f);
    for (int i = 0; i < 2; ++i) {
        Voice v;
        v.wave = Wave::Sine;
        v.freq = 700.0f + i * 250.0f;
        v.freqEnd = v.freq * 1.5f;
        v.glideTime = 0.05f;
        v.gain = 0.5f;
        v.env = {0.003f, 0.06f, 0.0f, 0.03f};
        b.Add(v, i * 0.09f, 0.05f);
    }
    return b;
}

// ---- music ---------------------------------------------------------------

struct Note {
    float beat; // from the loop start
    // An absolute MIDI note in the MenuLoop melody, but a semitone offset from the chord root in
    // AddBass, where beat counts from the start of the chord.
    float midi;
    float beats;
};

void AddDrums(Buffer& b, float beatSec, int beats, bool soft) {
    for (int i = 0; i < beats; ++i) {
        const float t = i * beatSec;
        // Counting from 0, even beats get the kick and odd beats a noise burst. Wrapping lets a
        // tail at the end of the loop ring on into its start.
        if (i % 2 == 0) {
            Voice kick;
            kick.wave = Wave::Sine;
            kick.freq = 140.0f;
            kick.freqEnd = 45.0f;
            kick.glideTime = 0.12f;
            kick.gain = soft ? 0.35f : 0.5f;
            kick.env = {0.002f, 0.25f, 0.0f, 0.05f};
            b.Add(kick, t, 0.15f, true);
        } else {
            b.Add(Noise(3500.0f, soft ? 0.10f : 0.16f, 0.12f), t, 0.05f, true);
        }
        for (int h = 0; h < 2; ++h) {
            Voice hat = Noise(12000.0f, h == 0 ? 0.05f : 0.035f, 0.03f);
            b.Add(hat, t + h * beatSec * 0.5f, 0.01f, true);
        }
    }
}

void AddPad(Buffer& b, float beatSec, const std::vector<std::vector<float>>& chords, int beatsPerChord) {
    for (size_t c = 0; c < chords.size(); ++c) {
        for (float n : chords[c]) {
            Voice pad;
            pad.wave = Wave::Saw;
            pad.freq = Midi(n);
            pad.detune = 9.0f;
            pad.lowpassHz = 900.0f;
            pad.gain = 0.07f;
            pad.env = {0.3f, 1.0f, 0.7f, 0.5f};
            // The hold stops 0.1 s early but the release lasts 0.5 s, so a chord overlaps the next
            // by 0.4 s, and the last one wraps over the first. A chord therefore has to last
            // longer than 0.1 s.
            b.Add(pad, c * beatsPerChord * beatSec, beatsPerChord * beatSec - 0.1f, true);
        }
    }
}

void AddBass(Buffer& b, float beatSec, const std::vector<float>& roots, int beatsPerChord) {
    for (size_t c = 0; c < roots.size(); ++c) {
        const float base = float(c * beatsPerChord);
        // The pattern is written for four beats, so beatsPerChord has to be 4 for the chords to
        // follow on evenly. Offsets 0, 7 and 12 are root, fifth and octave: root 36 gives 36, 43
        // and 48. In the second chord the note at 1.5 falls on beat 5.5, or 2.75 s at 120 BPM.
        const Note pattern[] = {{0, 0, 1.4f}, {1.5f, 0, 0.4f}, {2, 7, 0.9f}, {3, 12, 0.4f}, {3.5f, 7, 0.4f}};
        for (const Note& p : pattern) {
            Voice v;
            v.wave = Wave::Triangle;
            v.freq = Midi(roots[c] + p.midi);
            v.lowpassHz = 700.0f;
            v.gain = 0.3f;
            v.env = {0.005f, 0.4f, 0.5f, 0.08f};
            b.Add(v, (base + p.beat) * beatSec, p.beats * beatSec, true);
        }
    }
}

Buffer MenuLoop() {
    const float beatSec = 60.0f / 120.0f; // 120 BPM, 8 bars: 16 s
    // Eight chords of four beats and the 32 drum beats match this length. Change them together, or
    // the extra part wraps over the start or a hole is left at the end.
    Buffer b(32 * beatSec);
    // C - Am - F - G, twice.
    const std::vector<std::vector<float>> chords = {{60, 64, 67}, {57, 60, 64}, {53, 57, 60}, {55, 59, 62},
                                                    {60, 64, 67}, {57, 60, 64}, {53, 57, 60}, {55, 59, 62}};
    AddPad(b, beatSec, chords, 4);
    AddBass(b, beatSec, {36, 33, 29, 31, 36, 33, 29, 31}, 4);
    AddDrums(b, beatSec, 32, false);
    const std::vector<Note> melody = {
        {0, 76, 1},        {1, 79, 0.5f},  {1.5f, 76, 0.5f},  {2, 72, 1},        {3, 74, 1},     {4, 76, 1.5f},
        {5.5f, 72, 0.5f},  {6, 69, 2},     {8, 69, 0.5f},     {8.5f, 72, 0.5f},  {9, 77, 1},     {10, 76, 1},
        {11, 74, 1},       {12, 74, 1.5f}, {13.5f, 71, 0.5f}, {14, 67, 1.5f},    {16, 79, 1},    {17, 76, 0.5f},
        {17.5f, 79, 0.5f}, {18, 84, 1},    {19, 83, 0.5f},    {19.5f, 81, 0.5f}, {20, 81, 1},    {21, 76, 1},
        {22, 72, 1},       {23, 76, 1},    {24, 77, 1},       {25, 81, 1},       {26, 79, 0.5f}, {26.5f, 77, 0.5f},
        {27, 76, 1},       {28, 74, 1},    {29, 79, 1},       {30, 71, 1},       {31, 74, 1}};
    for (const Note& n : melody) {
        // Longer notes also ring longer: one beat gives a decay of 0.65 s, two beats 0.85 s.
        // Holding 0.8 of the length leaves room for the release: at one beat, 0.4 + 0.08 s ends
        // before the next note at 0.5 s.
        Voice v = Bell(Midi(n.midi), 0.22f, 0.45f + 0.2f * n.beats);
        b.Add(v, n.beat * beatSec, n.beats * beatSec * 0.8f, true);
    }
    // Three quarters of a beat, 0.375 s here, puts the first repeat between the beats. Normalize
    // has to follow, because the echo changes the peak.
    b.Echo(beatSec * 0.75f, 0.3f, 0.2f, true);
    b.Normalize(0.8f);
    return b;
}

Buffer TableLoop() {
    const float beatSec = 60.0f / 96.0f; // 96 BPM, 8 bars: 20 s
    Buffer b(32 * beatSec);
    // F - Dm - Bb - C - F - Am - Bb - C: calm, so the ball call-outs stay in front.
    const std::vector<std::vector<float>> chords = {{53, 57, 60}, {50, 53, 57}, {46, 50, 53}, {48, 52, 55},
                                                    {53, 57, 60}, {45, 48, 52}, {46, 50, 53}, {48, 52, 55}};
    AddPad(b, beatSec, chords, 4);
    AddBass(b, beatSec, {29, 26, 34, 36, 29, 33, 34, 36}, 4);
    AddDrums(b, beatSec, 32, true);
    const int arp[8] = {0, 1, 2, 3, 2, 1, 2, 3};
    for (size_t c = 0; c < chords.size(); ++c) {
        for (int e = 0; e < 8; ++e) {
            const int idx = arp[e];
            // Indices 0 to 2 are chord notes raised an octave, and 3 is the first note two octaves
            // up, so 53, 57, 60 plays as 65, 69, 72, 77, 72, 69, 72, 77. A chord needs at least
            // three notes.
            const float n = idx < 3 ? chords[c][size_t(idx)] + 12.0f : chords[c][0] + 24.0f;
            b.Add(Pluck(Midi(n), 0.14f), (c * 4 + e * 0.5f) * beatSec, 0.4f * beatSec, true);
        }
    }
    b.Echo(beatSec * 0.5f, 0.35f, 0.25f, true);
    b.Normalize(0.7f);
    return b;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: synth <asset dir>\n");
        return 2;
    }
    namespace fs = std::filesystem;
    const fs::path root = argv[1];
    std::error_code ec;
    fs::create_directories(root / "sounds", ec);
    fs::create_directories(root / "music", ec);
    if (ec) {
        std::fprintf(stderr, "synth: cannot create folders under %s: %s\n", root.c_str(), ec.message().c_str());
        return 1;
    }
    struct Recipe {
        const char* path;
        std::function<Buffer()> make;
        bool oneShot;
    };
    // Buffer::Add steps a shared noise seed, so inserting or moving a recipe changes the noise in
    // those after it.
    const Recipe recipes[] = {
        {"sounds/click.wav", Click, true},
        {"sounds/click2.wav", Click2, true},
        {"sounds/wrong.wav", Wrong, true},
        {"sounds/ball.wav", Ball, true},
        {"sounds/mark.wav", Mark, true},
        {"sounds/prize.wav", Prize, true},
        {"sounds/bingo.wav", BingoFanfare, true},
        {"sounds/player_join.wav", [] { return Chime(72, 79); }, true},
        {"sounds/player_leave.wav", [] { return Chime(79, 72); }, true},
        {"sounds/chat.wav", Chat, true},
        {"music/menu.wav", MenuLoop, false},
        {"music/table.wav", TableLoop, false},
    };
    int failures = 0;
    for (const Recipe& r : recipes) {
        Buffer b = r.make();
        // The loops are normalised by their own functions and must not be faded, or a dip would be
        // heard at the seam.
        if (r.oneShot) {
            b.Normalize(0.8f);
            b.FadeEdges(0.002f);
        }
        const fs::path out = root / r.path;
        if (!b.WriteWav(out.string())) {
            std::fprintf(stderr, "synth: cannot write %s\n", out.c_str());
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
