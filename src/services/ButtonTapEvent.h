#pragma once
// A component on a button that sends one analytics event, with fixed text parameters, each time
// the button is pressed.

#include "engine/Component.h"
#include "services/EventManager.h"

#include <string>
#include <vector>

namespace Brevant {

class ButtonTapEvent : public engine::Component {
public:
    /// One parameter as the scene sets it.
    struct TapParameter {
        std::string paramName;
        std::string paramValue;
    };

    std::string eventName = "button_tap";
    std::vector<TapParameter> parameters{{"button_name", ""}, {"button_screen_name", ""}};

    /// Copies `parameters` and follows the button on the same node (logged when there is none).
    void Start() override;
    /// Sends `eventName` with the parameters copied at start, when the event sender exists.
    void LogEvent();

private:
    std::vector<EventManager::Parameter> _parameters;
};

} // namespace Brevant
