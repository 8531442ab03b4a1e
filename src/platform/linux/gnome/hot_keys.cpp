// GNOME 43 offers a client no global shortcut (its portal for them comes with GNOME 48): the
// handler is never called and every registration fails, while the run still ends at the end
// of its input.
#include "platform/linux/gnome/calls.h"
#include "platform/linux/wayland/compositor.h"

namespace platform::gnome {
namespace {

linux_backend::HotKeyResult installHandler(HotKeyHandler)
{
    return wayland::compositorBroken() ? linux_backend::HotKeyResult::unavailable : linux_backend::HotKeyResult::done;
}

// GNOME offers a client no global shortcut.
linux_backend::HotKeyResult registerKey(const linux_backend::HotKey&, HotKeyId) { return linux_backend::HotKeyResult::refused; }

// Until the compositor goes away; the end of input ends the run before that.
void runLoop() { wayland::dispatchUntilGone(); }

void stopLoop() {}

} // namespace

const linux_backend::HotKeyCalls GNOME_HOT_KEYS{installHandler, registerKey, runLoop, stopLoop};

} // namespace platform::gnome
