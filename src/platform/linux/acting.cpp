#include "platform/linux/acting.h"

#include <atomic>

namespace platform::linux_backend {
namespace {

// The watcher of standard input pauses on a thread of its own.
std::atomic<std::uint64_t> actions{0};

} // namespace

std::uint64_t actionCount() { return actions.load(std::memory_order_relaxed); }

void noteActed() { actions.fetch_add(1, std::memory_order_relaxed); }

} // namespace platform::linux_backend
