/*
 * Plays effects, voice call-outs, hand-controlled sounds and one music track. PlaySound and
 * PlaySoundNumero append to three parallel vectors; Update removes the entries that ended and
 * fades those a scene load has marked. Manual sounds sit in a separate list until
 * DeleteManualAudioSource takes them out. A music change only records the next clip and a start
 * time, and Update turns that into a fade-out followed by the new track. The first live manager
 * holds Instance and the music source, while a later copy goes idle and its play calls return
 * without a sound.
 */
#include "shell/AudioManager.h"

#include "engine/AudioSource.h"
#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/Node.h"
#include "engine/SceneManager.h"
#include "engine/Time.h"
#include "shell/PrefsKeys.h"

#include <algorithm>

AudioManager* AudioManager::Instance = nullptr;

// Fades count real time, so they finish while the game is paused (time scale 0).
float AudioManager::Now() { return static_cast<float>(engine::Time::realtimeSinceStartup()); }

void AudioManager::Awake() {
    // A second manager returns before it makes a music source or subscribes to scene loads. Its
    // musicSource_ stays null, so methods that use that pointer must check m_idle or the pointer
    // first.
    if (Instance && Instance != this) {
        m_idle = true;
        return;
    }
    Instance = this;
    // On a child node: adding components to this node while it is being woken is not safe.
    musicSource_ = &GetNode().AddChild("Musica").AddComponent<engine::AudioSource>();
    musicSource_->playOnAwake = false;
    musicSource_->loop = true;
    Listen(engine::Engine::Get().Scenes().sceneLoaded, [this](engine::Scene& s) { OnLevelFinishedLoading(s); });
    // The switches are stored as whole numbers and only 1 means on.
    volume_ = GetPref(PrefsKeys::PP_audioOnOff) == 1;
    musicaON_ = GetPref(PrefsKeys::musica) == 1;
    vocesON_ = GetPref(PrefsKeys::voces) == 1;
}

void AudioManager::OnDestroy() {
    // An idle copy must not clear the pointer to the manager that is still live.
    if (Instance == this)
        Instance = nullptr;
}

void AudioManager::CargarClips() {
    engine::AudioDevice* device = engine::Engine::Get().GetAudioDevice();
    // Without a device the clip members keep their old values, so the call can be repeated later.
    if (!device) {
        engine::Log().error("AudioManager: no audio device; clips not loaded");
        return;
    }
    audioClick = device->LoadClip("sounds/click.wav");
    audioClick2 = device->LoadClip("sounds/click2.wav");
    audioWrong = device->LoadClip("sounds/wrong.wav");
    audioAddPlayer = device->LoadClip("sounds/player_join.wav");
    audioRemovePlayer = device->LoadClip("sounds/player_leave.wav");
    musicaMenu = device->LoadClip("music/menu.wav");
    musicaJuego = device->LoadClip("music/table.wav");
}

// Each effect gets a child node of its own, so it can be destroyed without touching the others.
engine::AudioSource* AudioManager::NewSource(const char* name) {
    engine::Node& node = GetNode().AddChild(name);
    auto& source = node.AddComponent<engine::AudioSource>();
    // The callers set clip and volume first and then call Play themselves, so the source must not
    // start on its own.
    source.playOnAwake = false;
    return &source;
}

// The three vectors share one index, so an entry leaves all of them together; otherwise the flags
// would slide onto other sounds. With three effects, removing index 1 moves entry 2 down to 1 in
// each vector. The pointer is read first because its slot is gone after the erase.
void AudioManager::RemoveAt(size_t index) {
    engine::AudioSource* source = fxSources_[index];
    fxSources_.erase(fxSources_.begin() + static_cast<std::ptrdiff_t>(index));
    fxSources_SceneDependant.erase(fxSources_SceneDependant.begin() + static_cast<std::ptrdiff_t>(index));
    fxSources_BajarVolumen.erase(fxSources_BajarVolumen.begin() + static_cast<std::ptrdiff_t>(index));
    if (source) {
        source->Stop();
        source->GetNode().Destroy();
    }
}

engine::AudioSource* AudioManager::PlaySound(const std::shared_ptr<engine::AudioClip>& clip, float playVolume,
                                             bool sceneDependant) {
    if (m_idle)
        return nullptr;
    engine::AudioSource* source = NewSource("Fx");
    source->clip = clip;
    // With sound off the effect still runs, at volume 0. It ends and is cleaned up as usual, and
    // switching sound on can make it heard midway.
    source->volume = volume_ ? playVolume : 0.0f;
    source->Play();
    fxSources_.push_back(source);
    fxSources_SceneDependant.push_back(sceneDependant);
    fxSources_BajarVolumen.push_back(false);
    // The manager keeps ownership. The pointer goes stale once Update has removed the ended
    // effect, so a caller that wants to stop it later should use StopSound.
    return source;
}

engine::AudioSource* AudioManager::PlaySound(const std::shared_ptr<engine::AudioClip>& clip, bool sceneDependant) {
    return PlaySound(clip, 1.0f, sceneDependant);
}

void AudioManager::PlayClick(float playVolume) { PlaySound(audioClick, playVolume, true); }

void AudioManager::PlayWrong(float playVolume) { PlaySound(audioWrong, playVolume, true); }

engine::AudioSource* AudioManager::PlaySoundNumero(const std::shared_ptr<engine::AudioClip>& clip, float playVolume,
                                                   bool sceneDependant) {
    if (m_idle)
        return nullptr;
    engine::AudioSource* source = NewSource("Voz");
    source->clip = clip;
    source->volume = vocesON_ ? playVolume : 0.0f;
    source->Play();
    fxSources_.push_back(source);
    fxSources_SceneDependant.push_back(sceneDependant);
    fxSources_BajarVolumen.push_back(false);
    return source;
}

// Looks the address up before using it, so a pointer to an effect already removed gives false and
// is not dereferenced. The entry stays listed after Stop; the next Update finds it silent and
// destroys its node.
bool AudioManager::StopSound(engine::AudioSource* AS) {
    auto it = std::find(fxSources_.begin(), fxSources_.end(), AS);
    if (it == fxSources_.end() || !AS)
        return false;
    AS->Stop();
    return true;
}

// A null AS creates and lists a new source; passing the returned pointer back plays another clip
// on the same node. A pointer that is not in the list gives null. These sources outlive their
// sound, so the caller must end them with DeleteManualAudioSource.
engine::AudioSource* AudioManager::PlayManualSound(const std::shared_ptr<engine::AudioClip>& clip,
                                                   engine::AudioSource* AS, float playVolume) {
    if (m_idle)
        return nullptr;
    if (AS) {
        if (std::find(fxSourcesManual_.begin(), fxSourcesManual_.end(), AS) == fxSourcesManual_.end())
            return nullptr;
    } else {
        AS = NewSource("Manual");
        fxSourcesManual_.push_back(AS);
    }
    AS->clip = clip;
    AS->volume = volume_ ? playVolume : 0.0f;
    AS->Play();
    return AS;
}

bool AudioManager::IsManualSoundPlaying(engine::AudioSource* AS) const {
    return AS && std::find(fxSourcesManual_.begin(), fxSourcesManual_.end(), AS) != fxSourcesManual_.end() &&
           AS->IsPlaying();
}

bool AudioManager::DeleteManualAudioSource(engine::AudioSource* AS) {
    auto it = std::find(fxSourcesManual_.begin(), fxSourcesManual_.end(), AS);
    if (it == fxSourcesManual_.end() || !AS)
        return false;
    fxSourcesManual_.erase(it);
    AS->Stop();
    AS->GetNode().Destroy();
    return true;
}

void AudioManager::PlayMusic(const std::shared_ptr<engine::AudioClip>& clip, float playVolume) {
    if (m_idle || !musicaON_)
        return;
    // A silent source starts the clip at once, and a different clip waits for the fade in Update.
    // Asking for the clip that is already playing changes nothing, so the track does not start
    // over.
    if (!musicSource_->IsPlaying()) {
        if (volume_) {
            currentMusicVolume_ = playVolume;
            musicSource_->volume = playVolume;
        } else {
            musicSource_->volume = 0.0f;
        }
        musicSource_->clip = clip;
        musicSource_->Play();
    } else if (clip != musicSource_->clip) {
        // A further request during a fade replaces the waiting clip and restarts the fade clock.
        nextMusicClip_ = clip;
        nextMusicVolume_ = playVolume;
        startTime_ = Now();
        changingMusic_ = true;
    }
}

void AudioManager::StopMusic(bool withFade) {
    if (m_idle)
        return;
    if (!withFade) {
        musicSource_->Stop();
        changingMusic_ = false;
        return;
    }
    changingMusic_ = true;
    // With no clip waiting, Update ends the fade in silence.
    nextMusicClip_.reset();
    startTime_ = Now();
}

bool AudioManager::IsMusicPlaying() const { return musicSource_ && musicSource_->IsPlaying(); }

void AudioManager::ChangeMusicVolume(float volume) {
    if (IsMusicPlaying() && volume_)
        musicSource_->volume = volume;
}

void AudioManager::SetVolume(bool opt) {
    if (m_idle)
        return;
    volume_ = opt;
    const float v = opt ? 1.0f : 0.0f;
    for (auto* s : fxSources_)
        s->volume = v;
    for (auto* s : fxSourcesManual_)
        s->volume = v;
    if (opt)
        musicSource_->volume = currentMusicVolume_;
    SetPref(PrefsKeys::PP_audioOnOff, opt ? 1 : 0, ePrefSave::Now);
}

void AudioManager::ToggleVolume() {
    if (m_idle)
        return;
    volume_ = !volume_;
    const float v = volume_ ? 1.0f : 0.0f;
    for (auto* s : fxSources_)
        s->volume = v;
    musicSource_->volume = v;
    SetPref(PrefsKeys::PP_audioOnOff, volume_ ? 1 : 0, ePrefSave::Now);
}

// Switching music on starts nothing by itself; it only lets the next PlayMusic call through.
void AudioManager::SetMusicaOn(bool opt) {
    if (m_idle)
        return;
    musicaON_ = opt;
    SetPref(PrefsKeys::musica, opt ? 1 : 0, ePrefSave::Now);
    if (!opt)
        StopMusic(true);
}

// Call-outs already playing keep their volume, since the switch is read when one starts.
void AudioManager::SetVocesOn(bool v) {
    if (m_idle)
        return;
    vocesON_ = v;
    SetPref(PrefsKeys::voces, v ? 1 : 0, ePrefSave::Now);
}

void AudioManager::Update() {
    if (m_idle)
        return;
    // 1. Effects that ended.
    for (size_t i = fxSources_.size(); i-- > 0;)
        if (!fxSources_[i] || !fxSources_[i]->IsPlaying())
            RemoveAt(i);
    // 2. Fading effects.
    const float dt = static_cast<float>(engine::Time::unscaledDeltaTime());
    // Goes from the last entry down, because RemoveAt shifts the later ones. With a 0.3 s fade, a
    // frame of 0.03 s takes off 0.1, so an effect at 0.5 is silent after about five frames and is
    // removed on the following one.
    for (size_t i = fxSources_.size(); i-- > 0;) {
        if (!fxSources_BajarVolumen[i])
            continue;
        // The first pass has just dropped the null entries, so the pointer can be used directly.
        engine::AudioSource* s = fxSources_[i];
        if (s->volume <= 0.0f)
            RemoveAt(i);
        else
            s->volume = std::max(0.0f, s->volume - dt / fadeTimeInSeconds_);
    }
    // 3. Music fade.
    if (changingMusic_) {
        // t goes from 0 at the request to 1 after the fade time: 0.15 s into a 0.3 s fade gives t
        // = 0.5 and volume 0.5. A long frame can push t past 1, and the clamp keeps the volume
        // from going below zero.
        const float t = (Now() - startTime_) / fadeTimeInSeconds_;
        if (volume_)
            musicSource_->volume = 1.0f - std::clamp(t, 0.0f, 1.0f);
        if (t >= 1.0f) {
            musicSource_->Stop();
            if (nextMusicClip_) {
                // Taken over only now, so that until the switch currentMusicVolume_ still belongs
                // to the old track. The new one starts at its full volume, without a fade-in.
                currentMusicVolume_ = nextMusicVolume_;
                musicSource_->volume = volume_ ? nextMusicVolume_ : 0.0f;
                musicSource_->clip = nextMusicClip_;
                musicSource_->Play();
                nextMusicClip_.reset();
            }
            changingMusic_ = false;
        }
    }
}

// Only marks the effects; Update does the fading and removal. Effects started after this call are
// not marked, so the new scene's own sounds play on.
void AudioManager::OnLevelFinishedLoading(engine::Scene&) {
    for (size_t i = 0; i < fxSources_.size(); ++i)
        if (fxSources_SceneDependant[i])
            fxSources_BajarVolumen[i] = true;
}
