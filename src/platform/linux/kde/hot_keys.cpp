// Global shortcuts under KWin: not yet registered with KDE's shortcut service; every
// registration fails, while the run still ends at the end of its input.
#include "platform/linux/kde/calls.h"
#include "platform/linux/wayland/compositor.h"

namespace platform::kde {
namespace {

constexpr std::int32_t STATUS_NO_COMPOSITOR = -1;
constexpr std::int32_t STATUS_NOT_OFFERED = -2;

std::int32_t installHandler(HotKeyHandler) { return wayland::compositorBroken() ? STATUS_NO_COMPOSITOR : 0; }

std::int32_t registerKey(KeyCode, std::uint32_t, HotKeyId) { return STATUS_NOT_OFFERED; }

void runLoop() { wayland::dispatchUntilGone(); }

void stopLoop() {}

} // namespace

const linux_backend::HotKeyCalls KDE_HOT_KEYS{installHandler, registerKey, runLoop, stopLoop};

} // namespace platform::kde
