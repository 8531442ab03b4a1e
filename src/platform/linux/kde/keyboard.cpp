// TEMPORARY until the planner lands
#include "platform/linux/kde/calls.h"
#include "platform/linux/kde/fake_input.h"
#include "platform/linux/wayland/compositor.h"
namespace platform::kde {
namespace {
bool post(const KeyboardEvent&) { return false; }
void announce(std::u16string_view) {}
bool offered() { return fakeInputOffered(); }
CGEventFlags heldFlags() { return 0; }
}
const linux_backend::KeyboardCalls KDE_KEYBOARD{offered, offered, post, announce, heldFlags, wayland::compositorBroken};
}
