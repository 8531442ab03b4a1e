// Spaces under KWin are its virtual desktops, numbered from 1 in KWin's order.
#include "platform/linux/kde/calls.h"
#include "platform/linux/kde/windows.h"

namespace platform::kde {

const linux_backend::WindowServerCalls KDE_WINDOW_SERVER{copySpacesForWindow, copyManagedDisplaySpaces};

} // namespace platform::kde
