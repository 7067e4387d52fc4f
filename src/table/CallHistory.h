#pragma once
// On the board of drawn numbers: the last ball called, and on request every call in the order
// it was made (the board itself shows them by column).

#include "engine/Component.h"

#include <cstdint>
#include <string>
#include <vector>

namespace engine {
class Label;
class Node;
} // namespace engine

class TableHost;

class CallHistory : public engine::Component {
public:
    TableHost* table = nullptr;
    engine::Label* txtLast = nullptr; // the last ball, "B 12"
    engine::Node* goList = nullptr;   // the list of calls, shown on request
    engine::Label* txtList = nullptr;

    /// A ball as it is called: its column letter and number ("N 33").
    static std::string BallName(int32_t num);
    /// The calls in the order they were made, numbered ("1. B 5   2. N 33 …"); newest first in.
    static std::string CallsInOrder(const std::vector<int32_t>& drawnNewestFirst);

    void OnEnable() override;
    void Update() override;
    /// The list's button: shows or hides the calls in order.
    void ToggleList();
    bool ListShown() const;

private:
    void Refresh();
    std::size_t m_shown = static_cast<std::size_t>(-1);
};
