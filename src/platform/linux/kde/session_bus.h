#pragma once
// The one connection to the session bus that the KDE services of a run share (KWin's layouts,
// KDE's global shortcut service), opened on first need.

#include <systemd/sd-bus.h>

#include "platform/linux/dbus/sd_bus.h"

namespace platform::kde {

// The connection, or null when libsystemd cannot be loaded or there is no session bus.
sd_bus* sessionBus();
// The loaded sd-bus calls; only valid once sessionBus() answered a connection.
const linux_backend::SdBus& bus();

} // namespace platform::kde
