// Not yet on X: the handler cannot be installed.
#include "platform/hot_keys.h"

namespace platform {

struct HotKeyEvent {};

std::int32_t installHotKeyHandler(HotKeyHandler) { return -1; }
std::int32_t registerHotKey(KeyCode, std::uint32_t, HotKeyId) { return -1; }
HotKeyIdResult hotKeyEventId(const HotKeyEvent&) { return {-1, {}}; }
void startInputEndWatcher() {}
void setActivationPolicyProhibited() {}
void runApplicationEventLoop() {}

} // namespace platform
