/*
 * Shows one short message over whatever scene is running. Post translates the code, finds the
 * notice through g_node or builds it in the persistent scene, and hands the text to Show. Show
 * fades the group in and starts Hold, which waits, fades it out and deactivates the node for
 * reuse. A post that arrives while one is showing replaces its text and restarts the timing.
 */
#include "progress/wallet/ShortNotice.h"

#include "engine/CanvasGroup.h"
#include "engine/Engine.h"
#include "engine/Label.h"
#include "engine/Log.h"
#include "engine/Node.h"
#include "engine/SceneManager.h"
#include "engine/Trace.h"
#include "engine/Tween.h"
#include "shell/GameManager.h"
#include "ui/ConstruirUI.h"
#include "ui/EstiloMesa.h"

namespace {
// The notice's node: a weak handle, so an engine torn down (tests, quit) leaves nothing dangling.
engine::NodeRef g_node;

// Sized for the longest translation of every notice at 28 px on two lines.
constexpr engine::Vec2 kSize{620.0f, 110.0f};

ShortNotice* Build() {
    engine::Engine* eng = engine::Engine::TryGet();
    if (!eng)
        return nullptr;
    engine::Node& root = eng->Scenes().PersistentScene().Root();
    engine::Node& layer = UI::Nodo(root, "ShortNotice", engine::kDesignSize * 0.5f, engine::kDesignSize);
    // The corner radius is half the height, 55 for 110, which makes the ends fully round.
    engine::Node& pill = UI::PanelConBorde(layer, "Pildora", {360, 1030}, kSize, kSize.y * 0.5f,
                                           EstiloMesa::kPanel.WithAlpha(0.95f), EstiloMesa::kOro, 3);
    engine::Node& text = UI::Nodo(pill, "Texto", kSize * 0.5f, kSize - engine::Vec2{40, 12});
    auto& label = UI::Texto(text, "", 28, engine::Color::White(), true);
    label.wrap = true;
    auto& notice = layer.AddComponent<ShortNotice>();
    notice.txtNotice = &label;
    notice.group = &layer.AddComponent<engine::CanvasGroup>();
    // It never takes a touch: the screen under it stays usable.
    notice.group->blocksRaycasts = false;
    notice.group->interactable = false;
    notice.group->alpha = 0.0f;
    // Kept inactive until Show turns it on, so a notice that was only built does not count as
    // showing.
    layer.SetActive(false);
    g_node = layer.Ref();
    return &notice;
}
} // namespace

ShortNotice* ShortNotice::Instance() {
    engine::Node* n = g_node.GetLive();
    return n ? n->GetComponent<ShortNotice>() : nullptr;
}

void ShortNotice::Post(const std::string& code) {
    engine::Trace::Emit("notice", {{"code", code}});
    // Without a GameManager there are no translations, so the code itself is shown.
    const std::string text = GameManager::Instance ? GameManager::Instance->ObtTraduccion(code) : code;
    engine::Log().info("Notice: {}", text);
    ShortNotice* notice = Instance();
    if (!notice)
        notice = Build();
    if (notice)
        notice->Show(text);
}

void ShortNotice::Show(const std::string& text) {
    m_text = text;
    if (txtNotice)
        txtNotice->text = text;
    // The node is activated before the routine is started on it, because Hold leaves it inactive
    // after each notice.
    GetNode().SetActive(true);
    GetNode().SetAsLastSibling();
    if (group) {
        // A post during the last 0.3 s would otherwise meet the old fade-out, still pulling alpha
        // to 0.
        engine::Tweens::KillAll(GetNode());
        group->alpha = 0.0f;
        engine::Tweens::Fade(*group, 1.0f, 0.2f).Realtime();
    }
    // Without this, the earlier Hold would hide the new text too soon.
    StopRoutine(m_hold);
    m_hold = StartRoutine(Hold());
}

bool ShortNotice::Showing() const { return GetNode().IsActiveSelf(); }

engine::Routine ShortNotice::Hold() {
    co_await engine::WaitForSecondsRealtime(kSeconds);
    if (group)
        engine::Tweens::Fade(*group, 0.0f, 0.3f).Realtime();
    // The wait matches the 0.3 s fade, so the node goes inactive about 2.8 s after the last post,
    // once it is already invisible.
    co_await engine::WaitForSecondsRealtime(0.3);
    GetNode().SetActive(false);
}
