#pragma once
// Applications and their windows on GNOME, from the accessibility bus (AT-SPI): the bus that
// screen readers use, open to every client of the session, where each toolkit that has
// accessibility on registers its application. GNOME's own window list is closed to clients.
//
// GTK 3 and GTK 4 register by default; Qt 5 only while the session's accessibility is on
// (org.gnome.desktop.interface toolkit-accessibility, or a screen reader); X clients through
// Xwayland (xterm) and toolkits with accessibility off do not, and cannot be named.

#include <optional>
#include <string>

#include "platform/applications.h"

namespace platform::gnome {

struct AccessibleApplication {
    Pid pid = 0;               // of its connection to the accessibility bus
    std::string name;          // the application's accessible name (GTK: its program name)
    std::optional<std::string> activeTitle; // the name of its active window, when it has one
    bool active = false;       // one of its windows is the active one
};

// The registered application with the active window; nothing when none has it.
std::optional<AccessibleApplication> activeApplication();
// The registered application of a process.
std::optional<AccessibleApplication> accessibleApplication(Pid pid);
// Why the windows cannot be read at all (the accessibility bus cannot be reached); nothing
// when they can.
std::optional<std::string> accessibilityRefusal();

} // namespace platform::gnome
