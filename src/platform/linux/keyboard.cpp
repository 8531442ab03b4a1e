// Not yet on X: no display support, so the helper is not trusted to post.
#include "platform/keyboard.h"

namespace platform {

struct KeyboardEvent {};

void releaseKeyboardEvent(KeyboardEvent* event) { delete event; }
bool isProcessTrusted() { return false; }
bool preflightPostEventAccess() { return false; }
KeyboardEventRef createKeyboardEvent(KeyCode, bool) { return nullptr; }
void setEventFlags(KeyboardEvent&, CGEventFlags) {}
void setEventUnicodeString(KeyboardEvent&, std::span<const char16_t>) {}
void postEvent(KeyboardEvent&) {}
CGEventFlags eventSourceFlagsState(CGEventSourceStateID) { return 0; }

} // namespace platform
