#pragma once
// The pieces a player row of the bots room and of the online lobby share: a round symbol
// button, the card count (the figure alone for others, minus / count / plus for the own row)
// and the ready marks. One look for both rooms; each row sizes them to its own height.

#include "engine/Node.h"

#include <functional>
#include <string>

namespace engine {
class Label;
} // namespace engine

namespace UI {

/// A round button with a symbol over a soft shadow; its fade group shows it enabled or not.
engine::Node& RoundButton(engine::Node& parent, const std::string& name, engine::Vec2 centre, float diameter,
                          engine::Color color, const std::string& symbol, std::function<void()> action);

struct CardCountParts {
    engine::Node* info = nullptr; // the figure alone, for the other players' rows
    engine::Label* infoCount = nullptr;
    engine::Node* editor = nullptr; // minus, count, plus: the own row
    engine::Node* minus = nullptr;
    engine::Label* editorCount = nullptr;
    engine::Node* plus = nullptr;
};

/// Both card-count pieces under `row`, placed by their centres; `scale` 1 is the bots room's size.
CardCountParts BuildCardCount(engine::Node& row, engine::Vec2 infoCentre, engine::Vec2 editorCentre, float scale,
                              std::function<void()> onMinus, std::function<void()> onPlus);

struct ReadyMarks {
    engine::Node* ready = nullptr;    // a green check
    engine::Node* notReady = nullptr; // a grey ellipsis
};

/// The two marks at the same place; the caller shows one of them.
ReadyMarks BuildReadyMarks(engine::Node& row, engine::Vec2 centre, float diameter);

} // namespace UI
