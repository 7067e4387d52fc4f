/*
 * Builds the splash, the menu and a placeholder scene in code, along with the GameManager node and
 * its transition overlay. Each Construir function hangs its nodes on the scene's root, starting
 * with the background. The splash creates the managers; the other builders reach them through
 * their Instance pointers and skip what needs them when these are null. Buttons and the back key
 * leave through Cambiar, which asks the GameManager for the scene change. The overlay's animator
 * is handed to the GameManager, with "out" to cover the screen and "in" to uncover it.
 */
#include "shell/Escenas.h"

#include "engine/Animator.h"
#include "engine/AudioSource.h"
#include "engine/Button.h"
#include "engine/CanvasGroup.h"
#include "engine/Engine.h"
#include "engine/Image.h"
#include "engine/Input.h"
#include "engine/Label.h"
#include "engine/Node.h"
#include "engine/SceneManager.h"
#include "engine/Texture.h"
#include "engine/Tween.h"
#include "services/EventManager.h"
#include "shell/AudioManager.h"
#include "shell/GameManager.h"
#include "shell/GameTextsContainer.h"
#include "shell/InitSDKs.h"
#include "shell/RotateUI.h"
#include "shell/SetText.h"
#include "shell/SplashAnimFunctions.h"

#include <cstdint>
#include <vector>

namespace Escenas {

namespace {

constexpr engine::Color kNightBlue = engine::Color::Hex(0x0B1036);
constexpr engine::Color kPurple = engine::Color::Hex(0x3B1466);
constexpr engine::Color kGold = engine::Color::Hex(0xF2C14E);
constexpr engine::Color kGoldDark = engine::Color::Hex(0xB8862B);
// Dark text colour for the gold buttons and the white splash ball, and the outline of the titles.
constexpr engine::Color kInk = engine::Color::Hex(0x1B1340);

// The texture is made on the first call and then shared by the backgrounds and the overlay.
engine::TextureRef Gradient() {
    static engine::TextureRef texture = [] {
        // Colour changes only from row to row, so a few pixels of width are enough. The buffer
        // takes 4 * 256 * 4 = 4096 bytes.
        constexpr int w = 4, h = 256;
        std::vector<std::uint8_t> px(static_cast<size_t>(w * h * 4));
        for (int y = 0; y < h; ++y) {
            // Dividing by h - 1 makes the last row pure purple: row 0 gives t = 0 and row 255
            // gives t = 1.
            const float t = static_cast<float>(y) / (h - 1);
            const engine::Color c = engine::Color::Lerp(kNightBlue, kPurple, t);
            for (int x = 0; x < w; ++x) {
                // Four bytes per pixel, row after row: x = 2, y = 1 starts at byte (1 * 4 + 2) * 4
                // = 24.
                auto* p = &px[static_cast<size_t>(y * w + x) * 4];
                // Adding a half rounds to the nearest value where the cast alone would cut off:
                // 58.9999 becomes 59, not 58.
                p[0] = static_cast<std::uint8_t>(c.r * 255.0f + 0.5f);
                p[1] = static_cast<std::uint8_t>(c.g * 255.0f + 0.5f);
                p[2] = static_cast<std::uint8_t>(c.b * 255.0f + 0.5f);
                p[3] = 255;
            }
        }
        return engine::MakeTexture(w, h, std::move(px));
    }();
    return texture;
}

// Leaves the text unset; callers either assign it or add a SetText with a text code.
engine::Label& AddLabel(engine::Node& node, float fontSize, engine::Color color, bool bold) {
    auto& label = node.AddComponent<engine::Label>();
    label.fontSize = fontSize;
    label.color = color;
    label.bold = bold;
    label.wrap = true;
    return label;
}

engine::Node& AddTitle(engine::Node& parent, const std::string& textCode, float y) {
    engine::Node& title = parent.AddChild("Titulo");
    title.size = {640, 130};
    title.position = {0, y};
    auto& label = AddLabel(title, 64, kGold, true);
    label.shadow = true;
    label.outlineColor = kInk;
    label.outlineWidth = 2;
    title.AddComponent<SetText>(textCode);
    // Slides down into place.
    title.position.y = y - 200;
    // For y = -470 the title starts at -670. OutBack carries it slightly past the target before it
    // settles.
    engine::Tweens::Move(title, {0, y}, 0.5f).Ease(engine::Ease::OutBack);
    return title;
}

engine::Node& AddGoldRule(engine::Node& parent, float y) {
    engine::Node& rule = parent.AddChild("Filete");
    rule.size = {420, 6};
    rule.position = {0, y};
    auto& img = rule.AddComponent<engine::Image>();
    img.shape = engine::Image::Shape::RoundedRect;
    img.cornerRadius = 3;
    img.color = kGold;
    // Decoration only, so it must not take taps.
    img.raycastTarget = false;
    // Only the width starts at zero, so the line is drawn out sideways at its full thickness.
    rule.scale = {0, 1};
    engine::Tweens::Scale(rule, {1, 1}, 0.45f).Ease(engine::Ease::OutCubic).Delay(0.15f);
    return rule;
}

// B-I-N-G-O in the column colours of the balls.
void AddBallRow(engine::Node& parent, float y) {
    static constexpr std::uint32_t kColours[] = {0x2F6FE4, 0xE2413B, 0xB9C0CC, 0x2FB35A, 0xF2C14E};
    static constexpr const char* kLetters[] = {"B", "I", "N", "G", "O"};
    engine::Node& row = parent.AddChild("Bolas");
    row.size = {600, 120};
    row.position = {0, y};
    for (int i = 0; i < 5; ++i) {
        engine::Node& ball = row.AddChild(kLetters[i]);
        ball.size = {100, 100};
        // The centres lie at -240, -120, 0, 120 and 240. Balls 100 wide leave gaps of 20, and the
        // whole row spans 580 of the 600 available.
        ball.position = {-240.0f + 120.0f * static_cast<float>(i), 0};
        auto& img = ball.AddComponent<engine::Image>();
        img.shape = engine::Image::Shape::Circle;
        img.color = engine::Color::Hex(kColours[i]);
        img.raycastTarget = false;
        engine::Node& face = ball.AddChild("Cara");
        // A face of 62 on a ball of 100 leaves a coloured rim 19 wide around the letter.
        face.size = {62, 62};
        auto& faceImg = face.AddComponent<engine::Image>();
        faceImg.shape = engine::Image::Shape::Circle;
        faceImg.raycastTarget = false;
        engine::Node& letter = face.AddChild("Letra");
        letter.size = {62, 62};
        AddLabel(letter, 40, kInk, true).text = kLetters[i];
        // Each ball stays invisible until its own tween starts. The delays run from 0.2 s to 0.52
        // s, so the last ball is in place after 0.97 s.
        ball.scale = {0, 0};
        engine::Tweens::Scale(ball, {1, 1}, 0.45f)
            .Ease(engine::Ease::OutBack)
            .Delay(0.2f + 0.08f * static_cast<float>(i));
    }
}

// Does nothing without a GameManager, so callers need no check of their own.
void Cambiar(const char* scene) {
    if (GameManager::Instance)
        GameManager::Instance->CambiarEscena(scene);
}

/// Plays the scene's music track when the scene starts; the back key returns to "Menu".
class EscenaShell : public engine::Component {
public:
    enum class eMusica { Menu, Juego, Ninguna };
    eMusica musica = eMusica::Ninguna;
    bool backToMenu = true;

    // The builders fill in musica and backToMenu after AddComponent, so the fields are read here
    // and not while the component is being added. With Ninguna nothing is started, and a track
    // already playing carries on.
    void Start() override {
        AudioManager* audio = AudioManager::Instance;
        if (!audio)
            return;
        if (musica == eMusica::Menu)
            audio->PlayMusic(audio->musicaMenu, 1.0f);
        else if (musica == eMusica::Juego)
            audio->PlayMusic(audio->musicaJuego, 0.7f);
    }
    void Update() override {
        // The scene may go on updating after the change is requested; m_leaving keeps a second
        // press from requesting it again.
        if (backToMenu && !m_leaving && engine::Input::BackPressed()) {
            m_leaving = true;
            Cambiar("Menu");
        }
    }

private:
    bool m_leaving = false;
};

void BuildOverlay(engine::Node& manager, GameManager& gm) {
    engine::Node& overlay = manager.AddChild("Transicion");
    overlay.size = engine::kDesignSize;
    auto& group = overlay.AddComponent<engine::CanvasGroup>();
    // The same values as the state "Oculta": see-through and open to taps.
    group.alpha = 0.0f;
    group.blocksRaycasts = false;
    auto& bg = overlay.AddComponent<engine::Image>();
    bg.textureRef = Gradient();

    engine::Node& ring = overlay.AddChild("Espera");
    ring.size = {120, 120};
    ring.position = {0, 0};
    auto& ringImg = ring.AddComponent<engine::Image>();
    ringImg.shape = engine::Image::Shape::Ring;
    ringImg.ringThickness = 12;
    ringImg.color = kGold;
    // The missing quarter makes the rotation visible.
    ringImg.fillAmount = 0.75f;
    ringImg.fillMethod = engine::Image::Fill::Radial360;
    ring.AddComponent<RotateUI>();

    engine::Node& text = overlay.AddChild("Cargando");
    text.size = {600, 80};
    text.position = {0, 130};
    AddLabel(text, 36, engine::Color::White(), false);
    text.AddComponent<SetText>("cargando");

    auto& anim = overlay.AddComponent<engine::Animator>();
    // The animator and its tweens run on real time, so a transition also finishes while the time
    // scale is 0.
    anim.updateMode = engine::Animator::UpdateMode::Realtime;
    // The callbacks keep plain pointers. Group and ring belong to the same overlay as the animator
    // that calls them, so they must not be removed separately.
    engine::CanvasGroup* g = &group;
    engine::Node* ringNode = &ring;
    anim.AddState("Oculta", 0.0f, [g] {
        g->alpha = 0.0f;
        g->blocksRaycasts = false;
    });
    // The state lasts 0.35 s, a little longer than its 0.3 s tweens. It names no next state, so
    // the screen stays covered until "in" arrives.
    anim.AddState("Cubriendo", 0.35f, [g, ringNode] {
        // Taps are blocked before the fade begins, so a button underneath cannot be pressed while
        // it is being covered.
        g->blocksRaycasts = true;
        // A fade still running from the previous transition would fight the new one over alpha.
        engine::Tweens::KillAll(g->GetNode());
        engine::Tweens::Fade(*g, 1.0f, 0.3f).Realtime();
        ringNode->scale = {0.4f, 0.4f};
        engine::Tweens::Scale(*ringNode, {1, 1}, 0.3f).Ease(engine::Ease::OutBack).Realtime();
    });
    anim.AddState(
        "Descubriendo", 0.35f,
        [g] {
            // Taps stay blocked while the overlay fades out; the follow-on state "Oculta" lets
            // them through again.
            engine::Tweens::KillAll(g->GetNode());
            engine::Tweens::Fade(*g, 0.0f, 0.3f).Realtime();
        },
        "Oculta");
    // Starting from any state lets a new transition cut into one that has not finished.
    anim.AddAnyStateTransition("out", "Cubriendo");
    anim.AddAnyStateTransition("in", "Descubriendo");
    gm.animTransiciones = &anim;
}

} // namespace

engine::Node& CrearFondo(engine::Node& parent) {
    engine::Node& bg = parent.AddChild("Fondo");
    bg.size = engine::kDesignSize;
    auto& img = bg.AddComponent<engine::Image>();
    img.textureRef = Gradient();
    img.raycastTarget = false;
    return bg;
}

// `action` is a plain function pointer, so a lambda passed here cannot capture anything. It may be
// null, and the button then only clicks and sends its event. `y` sets both the place and the
// moment the button appears.
engine::Node& CrearBoton(engine::Node& parent, const std::string& name, const std::string& textCode,
                         const std::string& screenName, float y, void (*action)()) {
    engine::Node& node = parent.AddChild(name);
    node.size = {520, 104};
    node.position = {0, y};
    // A darker base under the gold face gives the button its edge.
    auto& img = node.AddComponent<engine::Image>();
    img.shape = engine::Image::Shape::RoundedRect;
    // Half the height of 104, which makes the ends fully round; the face does the same with 47 for
    // 94.
    img.cornerRadius = 52;
    img.color = kGoldDark;
    engine::Node& face = node.AddChild("Cara");
    face.size = {510, 94};
    // Moved up by 3, the face leaves 2 of the base showing above it and 8 below, which looks like
    // a thick lower edge.
    face.position = {0, -3};
    auto& faceImg = face.AddComponent<engine::Image>();
    faceImg.shape = engine::Image::Shape::RoundedRect;
    faceImg.cornerRadius = 47;
    faceImg.color = kGold;
    faceImg.raycastTarget = false;
    engine::Node& text = node.AddChild("Texto");
    text.size = {480, 90};
    text.position = {0, -3};
    AddLabel(text, 34, kInk, true);
    text.AddComponent<SetText>(textCode);

    auto& button = node.AddComponent<engine::Button>();
    // The handler copies both strings, because it runs long after the caller's arguments are gone.
    // The sound and the event come before the action, since the action may start leaving the
    // scene.
    button.onClick
        .Connect([name, screenName, action] {
            if (AudioManager::Instance)
                AudioManager::Instance->PlayClick(1.0f);
            if (Brevant::EventManager::Instance)
                Brevant::EventManager::Instance->Send("button_tap",
                                                      {{"button_name", name}, {"screen_name", screenName}});
            if (action)
                action();
        })
        .Detach();
    node.scale = {0, 0};
    // Lower buttons come later, 0.07 s for each 140 of height: y = -160 waits 0.22 s and y = -20
    // waits 0.29 s. A y below -600 would give a negative delay.
    engine::Tweens::Scale(node, {1, 1}, 0.4f).Ease(engine::Ease::OutBack).Delay(0.1f + 0.07f * (y + 400) / 140);
    return node;
}

engine::Node& CrearGameManager(engine::Node& parent) {
    engine::Node& node = parent.AddChild("GameManager");
    node.size = engine::kDesignSize;
    // The manager first, so it is live before the components that read it wake up.
    auto& gm = node.AddComponent<GameManager>();
    gm.textsContainer_ = &node.AddComponent<GameTextsContainer>();
    node.AddComponent<AudioManager>();
    auto& init = node.AddComponent<InitSDKs>();
    // Outside kits start here as their layers arrive; the audio clips load on the first frame.
    init.m_initializations.push_back([] {
        // audioClick stands for the whole set here. CargarClips assigns it first, so while it is
        // null the clips have yet to be loaded.
        if (AudioManager::Instance && !AudioManager::Instance->audioClick)
            AudioManager::Instance->CargarClips();
    });
    BuildOverlay(node, gm);
    return node;
}

void ConstruirSplash(engine::Scene& scene) {
    engine::Node& root = scene.Root();
    CrearFondo(root);
    // The menu and placeholder builders do not create a manager, so this has to run before them
    // for their buttons to lead anywhere.
    CrearGameManager(root);

    engine::Node& logo = root.AddChild("Logo");
    logo.size = {360, 360};
    logo.position = {0, -60};
    auto& ball = logo.AddComponent<engine::Image>();
    ball.shape = engine::Image::Shape::Circle;
    ball.color = engine::Color::White();
    engine::Node& ring = logo.AddChild("Aro");
    ring.size = {360, 360};
    auto& ringImg = ring.AddComponent<engine::Image>();
    ringImg.shape = engine::Image::Shape::Ring;
    ringImg.ringThickness = 26;
    ringImg.color = kGold;
    engine::Node& number = logo.AddChild("Numero");
    number.size = {300, 200};
    number.position = {0, 10};
    AddLabel(number, 150, kInk, true).text = "75";
    engine::Node& word = logo.AddChild("Palabra");
    word.size = {300, 80};
    word.position = {0, -100};
    AddLabel(word, 52, kPurple, true).text = "BINGO";

    logo.AddComponent<engine::AudioSource>();
    auto& splash = logo.AddComponent<SplashAnimFunctions>();
    splash.sceneToGo = "Menu";
    // Taken straight from the device, because the AudioManager's own clips are not loaded yet at
    // this point. Without an engine or a device the splash has no sound set.
    if (engine::Engine* eng = engine::Engine::TryGet(); eng && eng->GetAudioDevice())
        splash.sound = eng->GetAudioDevice()->LoadClip("sounds/click2.wav");

    auto& anim = logo.AddComponent<engine::Animator>();
    engine::Node* logoNode = &logo;
    SplashAnimFunctions* fn = &splash;
    // The states follow one another by duration: 0.8 s in, 0.7 s at rest, 0.3 s out, so the scene
    // change comes after about 1.8 s.
    anim.AddState(
        "Entrada", 0.8f,
        [logoNode, fn] {
            // Set on entry so the logo starts small and a quarter turn off. Both tweens take 0.7 s
            // and are done before the state ends.
            logoNode->scale = {0.1f, 0.1f};
            logoNode->rotation = -90.0f;
            engine::Tweens::Scale(*logoNode, {1, 1}, 0.7f).Ease(engine::Ease::OutBack);
            engine::Tweens::Rotate(*logoNode, 0.0f, 0.7f).Ease(engine::Ease::OutCubic);
            fn->PlaySound();
        },
        "Espera");
    anim.AddState("Espera", 0.7f, {}, "Salida");
    anim.AddState(
        "Salida", 0.3f,
        [logoNode] {
            engine::Tweens::Scale(*logoNode, {1.15f, 1.15f}, 0.3f);
        },
        "Fin");
    // Has no next state, so it is entered once and asks for the menu once.
    anim.AddState("Fin", 0.0f, [fn] { fn->GoToScene(); });
}

void ConstruirMenu(engine::Scene& scene) {
    engine::Node& root = scene.Root();
    CrearFondo(root);
    auto& ctrl = root.AddComponent<EscenaShell>();
    ctrl.musica = EscenaShell::eMusica::Menu;
    // The menu is where the back key leads, so here it must not reload the same scene.
    ctrl.backToMenu = false;
    AddTitle(root, "menu_titulo", -470);
    AddGoldRule(root, -395);

    engine::Node& cards = root.AddChild("Cartones");
    cards.size = {600, 60};
    cards.position = {0, -330};
    auto& cardsLabel = AddLabel(cards, 34, engine::Color::White(), false);
    // The count is read once while the scene is built; a later change shows only when the menu is
    // built again.
    if (GameManager::Instance)
        cardsLabel.text = GameManager::Instance->ObtTraduccion("menu_cartones") + ": " +
                          std::to_string(GameManager::Instance->ObtNumCartones());

    // The four buttons stand 140 apart, from -160 to 260, which leaves 36 between buttons 104
    // high.
    CrearBoton(root, "JugarSolo", "menu_jugar_solo", "Menu", -160, [] {
        // Set before the scene change, so the next scene can already read the kind of game.
        if (GameManager::Instance)
            GameManager::Instance->tipoPartida = eTipo_partida::solo;
        Cambiar("SalaBots");
    });
    CrearBoton(root, "Multijugador", "menu_multijugador", "Menu", -20, [] { Cambiar("Sala"); });
    CrearBoton(root, "Tutorial", "menu_tutorial", "Menu", 120, [] {
        if (GameManager::Instance) {
            // The tutorial is set to a single card, also before the change to "Juego2".
            GameManager::Instance->tipoPartida = eTipo_partida::tutorial;
            GameManager::Instance->numCartones = 1;
        }
        Cambiar("Juego2");
    });
    CrearBoton(root, "PruebaFacebook", "menu_prueba", "Menu", 260, [] { Cambiar("PruebaFacebook"); });
}

// One builder for several scenes that differ in title and music. backToMenu keeps its default of
// true, so the back key leads to the same place as the button.
void ConstruirProvisional(engine::Scene& scene, const std::string& titleCode) {
    engine::Node& root = scene.Root();
    CrearFondo(root);
    auto& ctrl = root.AddComponent<EscenaShell>();
    // Only "Juego2" asks for the table music; under other names the current track goes on.
    ctrl.musica = scene.Name() == "Juego2" ? EscenaShell::eMusica::Juego : EscenaShell::eMusica::Ninguna;
    AddTitle(root, titleCode, -420);
    AddGoldRule(root, -345);
    engine::Node& note = root.AddChild("Aviso");
    note.size = {600, 140};
    note.position = {0, -200};
    AddLabel(note, 34, engine::Color::White().WithAlpha(0.85f), false);
    note.AddComponent<SetText>("en_construccion");
    AddBallRow(root, 60);
    // The scene's own name goes into the tap event, so the shared button can be told apart by
    // scene.
    CrearBoton(root, "Volver", "volver_menu", scene.Name(), 420, [] { Cambiar("Menu"); });
}

} // namespace Escenas
