/*
 * Opens the session bus at most once per run and keeps the outcome, so a failed attempt is not
 * repeated.
 */
#include "platform/linux/kde/session_bus.h"

namespace platform::kde {

sd_bus* sessionBus()
{
    static bool tried = false;
    static linux_backend::BusRef connection;
    if (!tried) {
        tried = true;
        connection = linux_backend::openSessionBus();
    }
    return connection.get();
}

const linux_backend::SdBus& bus() { return *linux_backend::loadSdBus(); }

} // namespace platform::kde
