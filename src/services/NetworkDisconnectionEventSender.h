#pragma once
// Sends "no_internet_connection" (analytics only) when it is told the connection was lost.

#include "engine/Component.h"

namespace Brevant {

class NetworkDisconnectionEventSender : public engine::Component {
public:
    void OnConnectionLost();
};

} // namespace Brevant
