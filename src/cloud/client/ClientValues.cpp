// The plain parts of Client.h that the desktop client and the page's client (PageClient.cpp,
// web build) share.
#include "cloud/client/Client.h"

#include <string>

namespace cloud {

const char* ConnectionStateName(ConnectionState state) {
    switch (state) {
    case ConnectionState::Offline: return "offline";
    case ConnectionState::Connecting: return "connecting";
    case ConnectionState::Online: return "online";
    }
    return "?";
}

double RemoteValue::Number() const {
    try {
        std::size_t used = 0;
        double v = std::stod(text, &used);
        return used == text.size() ? v : 0.0;
    } catch (...) {
        return 0.0;
    }
}

} // namespace cloud
