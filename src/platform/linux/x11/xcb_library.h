#pragma once
// The X libraries (libxcb, its XTEST and XKB extensions, libxkbcommon-x11), loaded with dlopen
// by a run that opens an X display, so that a Wayland run or one without a window system loads
// none of them.

namespace platform::x11 {

// Loads the libraries once; false when one of them cannot be loaded (X is then unreachable).
bool loadX11Libraries();

} // namespace platform::x11
