// The tests need no display and no sound card: SDL's dummy drivers stand in unless the
// caller chose drivers of its own.
#include <cstdlib>

namespace {

struct DummyDrivers {
    DummyDrivers() {
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
    }
};

const DummyDrivers g_dummyDrivers;

} // namespace
