#pragma once
// Plays all sound: effects that clean up after themselves, scene-dependent fades, sounds the
// caller controls by hand, and one looping music track with fades between tracks.

#include "engine/Component.h"

#include <memory>
#include <vector>

namespace engine {
class AudioClip;
class AudioSource;
class Scene;
} // namespace engine

class AudioManager : public engine::Component {
public:
    static AudioManager* Instance;

    std::vector<engine::AudioSource*> fxSources_;
    std::vector<bool> fxSources_SceneDependant;
    std::vector<bool> fxSources_BajarVolumen;
    std::vector<engine::AudioSource*> fxSourcesManual_;
    engine::AudioSource* musicSource_ = nullptr;
    std::shared_ptr<engine::AudioClip> nextMusicClip_;
    bool changingMusic_ = false;
    float fadeTimeInSeconds_ = 0.3f;
    float startTime_ = 0.0f;
    bool volume_ = true;
    bool musicaON_ = true;
    bool vocesON_ = true;
    float currentMusicVolume_ = 1.0f;
    float nextMusicVolume_ = 1.0f;

    std::shared_ptr<engine::AudioClip> audioClick, audioClick2, audioWrong, audioAddPlayer, audioRemovePlayer;
    std::shared_ptr<engine::AudioClip> musicaMenu, musicaJuego;

    /// Loads the game's clips from the generated assets through the engine's audio device.
    void CargarClips();

    engine::AudioSource* PlaySound(const std::shared_ptr<engine::AudioClip>& clip, float playVolume,
                                   bool sceneDependant);
    engine::AudioSource* PlaySound(const std::shared_ptr<engine::AudioClip>& clip, bool sceneDependant);
    void PlayClick(float playVolume = 1.0f);
    void PlayWrong(float playVolume = 1.0f);
    /// Ball-number call-outs: heard when voices are on, whatever the sound switch says.
    engine::AudioSource* PlaySoundNumero(const std::shared_ptr<engine::AudioClip>& clip, float playVolume,
                                         bool sceneDependant);
    bool StopSound(engine::AudioSource* AS);

    engine::AudioSource* PlayManualSound(const std::shared_ptr<engine::AudioClip>& clip, engine::AudioSource* AS,
                                         float playVolume);
    bool IsManualSoundPlaying(engine::AudioSource* AS) const;
    bool DeleteManualAudioSource(engine::AudioSource* AS);

    void PlayMusic(const std::shared_ptr<engine::AudioClip>& clip, float playVolume);
    void StopMusic(bool withFade);
    bool IsMusicPlaying() const;
    void ChangeMusicVolume(float volume);

    void SetVolume(bool opt);
    void ToggleVolume();
    bool GetVolume() const { return volume_; }
    void SetMusicaOn(bool opt);
    bool GetMusicON() const { return musicaON_; }
    void SetVocesOn(bool v);
    bool GetVocesON() const { return vocesON_; }

    /// True for a copy created while another manager was live; it stays idle.
    bool IsIdle() const { return m_idle; }

    void Awake() override;
    void Update() override;
    void OnDestroy() override;
    void OnLevelFinishedLoading(engine::Scene& scene);

private:
    engine::AudioSource* NewSource(const char* name);
    void RemoveAt(size_t index);
    static float Now();

    bool m_idle = false;
};
