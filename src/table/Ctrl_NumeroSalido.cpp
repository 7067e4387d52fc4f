/*
 * Moves one ball display through its life at the table. SetBola fills it, then ActualizarPosicion
 * sends it to the place of its index, replacing whatever animation was running. Past place 4 it
 * removes itself from the table's list, fades out and reports through onLeaving, so that its owner
 * can take it back.
 */
#include "table/Ctrl_NumeroSalido.h"

#include "engine/Image.h"
#include "engine/Label.h"
#include "engine/Node.h"
#include "engine/Time.h"
#include "table/TableHost.h"
#include "ui/TexturasMesa.h"

#include <algorithm>

namespace {

/// The position that puts `node`'s pivot on `target`'s centre, in `node`'s parent's terms.
engine::Vec2 PosicionSobre(const engine::Node& node, const engine::Node& target) {
    // Siblings with the same anchor share coordinates, so only the step from pivot to centre is
    // added: pivot (0, 0) and size 100 × 100 add (50, 50).
    if (target.GetParent() == node.GetParent() && target.anchor == node.anchor)
        return target.position + (engine::Vec2{0.5f, 0.5f} - target.pivot) * target.size;
    const engine::Node* parent = node.GetParent();
    if (!parent)
        return target.WorldCenter();
    const engine::Vec2 local = parent->WorldToLocal(target.WorldCenter());
    // Positions count from the anchor, not from the parent's pivot. In a parent 200 wide with
    // pivot 0.5, an anchor of 1 lies at 100, which is subtracted.
    const engine::Vec2 anchorPoint = (node.anchor - parent->pivot) * parent->size;
    return local - anchorPoint;
}

} // namespace

std::string Ctrl_NumeroSalido::LetraColumna(int32_t num) {
    static const char* const kLetras[] = {"B", "I", "N", "G", "O"};
    if (num < 1 || num > 75)
        return {};
    // Subtracting one keeps the multiples of 15 in their own column: 15 gives index 0 (B), 16
    // gives 1 (I), 75 gives 4 (O).
    return kLetras[(num - 1) / 15];
}

int32_t Ctrl_NumeroSalido::IndiceSprite(int32_t num) { return std::clamp((num - 1) / 15, 0, 4); }

void Ctrl_NumeroSalido::SetBola(int32_t num, const std::string& sprite) {
    numero = num;
    engine::Node& node = GetNode();
    node.SetActive(false);
    if (txtNum)
        txtNum->text = std::to_string(num);
    if (txtLetra)
        txtLetra->text = LetraColumna(num);
    // Only one picture source stays set, so a reused display can't keep the previous ball's
    // picture in the other.
    if (imgBola) {
        if (engine::TextureRef tex = TexturasMesa::PorNombre(sprite)) {
            imgBola->textureRef = tex;
            imgBola->texture.clear();
        } else {
            imgBola->textureRef = nullptr;
            imgBola->texture = sprite;
        }
    }
    node.SetActive(true);
}

void Ctrl_NumeroSalido::PararAnimaciones() {
    // The fade runs on imgBola, not on the node, so it has to be stopped through its handle;
    // KillAll also reaches node tweens that were never stored here.
    for (auto& t : m_tweens)
        t.Kill();
    m_tweens.clear();
    engine::Tweens::KillAll(GetNode());
}

void Ctrl_NumeroSalido::ActualizarPosicion(int32_t i) {
    iPos = i;
    if (i <= 0 || !ctrlBingo)
        return;
    engine::Node& node = GetNode();
    if (i <= 4) {
        // A missing place leaves the display where it is, with its current animation still
        // running.
        if (static_cast<size_t>(i - 1) >= ctrlBingo->Views().lNumAnterioresPos.size() ||
            !ctrlBingo->Views().lNumAnterioresPos[i - 1])
            return;
        PararAnimaciones();
        const engine::Node& lugar = *ctrlBingo->Views().lNumAnterioresPos[static_cast<size_t>(i - 1)];
        m_tweens.push_back(engine::Tweens::Move(node, PosicionSobre(node, lugar), 1.0f));
        m_tweens.push_back(engine::Tweens::Scale(node, 0.2f, 1.0f));
        if (i > 1)
            m_tweens.push_back(engine::Tweens::Rotate(node, node.rotation - 360.0f, 1.0f));
        return;
    }
    // The oldest leaves the table for the see-numbers button.
    auto& lista = ctrlBingo->Views().lNumerosSalidos;
    // The oldest display is normally last, so the search is only the fallback. Either way the list
    // changes here, so a caller must not be iterating over it directly.
    if (!lista.empty() && lista.back() == this)
        lista.pop_back();
    else
        lista.erase(std::remove(lista.begin(), lista.end(), this), lista.end());
    PararAnimaciones();
    m_saliendo = true;
    // The same value is stored and handed to onLeaving, so a later check can tell this departure
    // from another one.
    m_inicioSalida = engine::Time::realtimeSinceStartup();
    if (ctrlBingo->Views().botVerNumeros)
        m_tweens.push_back(engine::Tweens::Move(node, PosicionSobre(node, *ctrlBingo->Views().botVerNumeros), 1.0f));
    if (imgBola)
        m_tweens.push_back(engine::Tweens::Color(*imgBola, engine::Color{1, 1, 1, 0}, 1.0f));
    m_tweens.push_back(engine::Tweens::Scale(node, 0.0f, 1.0f));
    m_tweens.push_back(engine::Tweens::Rotate(node, node.rotation - 360.0f, 1.0f));
    if (onLeaving)
        onLeaving(this, m_inicioSalida);
}
