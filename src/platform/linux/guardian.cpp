#include "platform/linux/guardian.h"

namespace platform::linux_backend {

// TODO(faults): start the guardian process and send it each record.
void guardKeyDown(std::uint8_t) {}
void guardKeyUp(std::uint8_t) {}
void guardSpareBound(std::uint8_t) {}
void guardSpareEmptied(std::uint8_t) {}
void guardGroupLocked(std::uint8_t) {}
void guardGroupRestored() {}

} // namespace platform::linux_backend
