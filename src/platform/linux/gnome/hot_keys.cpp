// GNOME 43 offers a client no global shortcut (its portal for them comes with GNOME 48): the
// handler is never called and every registration fails, while the run still ends at the end
// of its input.
#include "platform/linux/gnome/calls.h"
#include "platform/linux/wayland/compositor.h"

namespace platform::gnome {
namespace {

constexpr std::int32_t STATUS_NO_COMPOSITOR = -1;
constexpr std::int32_t STATUS_NOT_OFFERED = -2;

std::int32_t installHandler(HotKeyHandler) { return wayland::compositorBroken() ? STATUS_NO_COMPOSITOR : 0; }

std::int32_t registerKey(KeyCode, std::uint32_t, HotKeyId) { return STATUS_NOT_OFFERED; }

// Until the compositor goes away; the end of input ends the run before that.
void runLoop() { wayland::dispatchUntilGone(); }

void stopLoop() {}

} // namespace

const linux_backend::HotKeyCalls GNOME_HOT_KEYS{installHandler, registerKey, runLoop, stopLoop};

} // namespace platform::gnome
