// Hot keys and the event loop, served by the window system of the run; the end of input is
// watched the same way for every way. Key codes and Carbon modifiers become X keycodes and
// modifier keys here, and nowhere below.
#include "platform/hot_keys.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

#include "platform/linux/acting.h"
#include "platform/linux/guardian.h"
#include "platform/linux/key_positions.h"
#include "platform/linux/window_system_calls.h"
#include "platform/posix/standard_output.h"
#include "platform/streams.h"

namespace platform {
namespace {

// How long the end of input waits for a line that is being written, so that the run still ends
// well within 100 ms of the end of its input when the output pipe is full.
constexpr int LINE_SETTLE_MS = 20;

// Reads standard input to its end while watching standard output; the status to end with.
int waitForInputEnd()
{
    char buffer[4096];
    // Asked for no event, standard output still reports an error (a pipe whose reader has
    // gone) or a hang-up (a socket or terminal closed at the other end).
    pollfd watched[2] = {{STDIN_FILENO, POLLIN, 0}, {STDOUT_FILENO, 0, 0}};
    for (;;) {
        if (::poll(watched, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return 1;
        }
        if (watched[1].revents & (POLLERR | POLLHUP | POLLNVAL))
            return 1;
        if (watched[0].revents & POLLNVAL)
            return 1;
        if (watched[0].revents == 0)
            continue;
        ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got == 0)
            break;
        if (got < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
            return 1; // no end of input can be seen on an input that cannot be read
    }
    // A line whose write is just returning is given a moment to finish; one still stuck in a
    // write to a full pipe after that, like one that failed, did not reach the reader whole.
    for (int waited = 0; posix::standardOutputWriting() && waited < LINE_SETTLE_MS; ++waited) {
        linux_backend::noteActed();
        ::usleep(1000);
    }
    // Stuck first: the writer marks a failure before it stops writing, so the other order could
    // miss a line that fails in between.
    return posix::standardOutputWriting() || standardOutputFailed() ? 1 : 0;
}

const linux_backend::HotKeyCalls& calls() { return linux_backend::hotKeyCalls(); }

// The status of a result, as the seam gives it: 0 when done, else one value per meaning.
std::int32_t statusOf(linux_backend::HotKeyResult result)
{
    using linux_backend::HotKeyResult;
    switch (result) {
    case HotKeyResult::done: return 0;
    case HotKeyResult::unavailable: return -1;
    case HotKeyResult::noKey: return -2;
    case HotKeyResult::taken: return -3;
    case HotKeyResult::refused: return -4;
    }
    return -4;
}

} // namespace

std::int32_t installHotKeyHandler(HotKeyHandler handler) { return statusOf(calls().installHandler(handler)); }

std::int32_t registerHotKey(KeyCode key, std::uint32_t carbonModifiers, HotKeyId id)
{
    const linux_backend::HotKey hotKey{linux_backend::hotKeyModifiers(carbonModifiers), linux_backend::xKeycodeForKey(key)};
    if (hotKey.key == 0)
        return statusOf(linux_backend::HotKeyResult::noKey);
    return statusOf(calls().registerKey(hotKey, id));
}

HotKeyIdResult hotKeyEventId(const HotKeyEvent& event) { return {0, event.id}; }

void startInputEndWatcher() { linux_backend::watchRunEnd(waitForInputEnd); }

// Linux desktops have no Dock or application switcher to keep out of.
void setActivationPolicyProhibited() {}

void runApplicationEventLoop() { calls().runLoop(); }

void stopApplicationEventLoop() { calls().stopLoop(); }

namespace linux_backend {

ModifierKeys hotKeyModifiers(std::uint32_t carbonModifiers)
{
    constexpr std::uint32_t cmdKey = 0x100;
    constexpr std::uint32_t shiftKey = 0x200;
    constexpr std::uint32_t optionKey = 0x800;
    constexpr std::uint32_t controlKey = 0x1000;
    ModifierKeys keys = 0;
    if (carbonModifiers & (cmdKey | controlKey))
        keys |= MODIFIER_CONTROL;
    if (carbonModifiers & optionKey)
        keys |= MODIFIER_ALT;
    if (carbonModifiers & shiftKey)
        keys |= MODIFIER_SHIFT;
    return keys;
}

} // namespace linux_backend
} // namespace platform
