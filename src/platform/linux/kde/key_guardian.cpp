#include "platform/linux/kde/key_guardian.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "platform/linux/guardian.h"

namespace platform::kde {
namespace {

// The requests the guardian writes, by number: wl_display.sync and get_registry,
// wl_registry.bind, org_kde_kwin_fake_input.authenticate and keyboard_key.
constexpr std::uint32_t DISPLAY_SYNC = 0;
constexpr std::uint32_t DISPLAY_GET_REGISTRY = 1;
constexpr std::uint32_t REGISTRY_BIND = 0;
constexpr std::uint32_t FAKE_INPUT_AUTHENTICATE = 0;
constexpr std::uint32_t FAKE_INPUT_KEYBOARD_KEY = 10;
constexpr std::uint32_t FAKE_INPUT_VERSION = 4;
// The objects of its connection: the display, then what it makes.
constexpr std::uint32_t DISPLAY_OBJECT = 1;
constexpr std::uint32_t REGISTRY_OBJECT = 2;
constexpr std::uint32_t DEVICE_OBJECT = 3;
constexpr std::uint32_t CALLBACK_OBJECT = 4;
// How long the guardian waits for KWin to have handled the releases.
constexpr int GUARDIAN_WAIT_LIMIT_MS = linux_backend::GUARDIAN_WAIT_LIMIT_S * 1000;

// Where KWin listens and the fake input global, known before the guardian is forked.
sockaddr_un kwinAddress{};
std::uint32_t fakeInputGlobal = 0;
constexpr char KEY_DOWN = 'K';

// One request in the wire format: the object, the size and number, the arguments.
struct Request {
    std::vector<std::uint32_t> words;
    Request(std::uint32_t object, std::uint32_t opcode) : words{object, opcode} {}
    Request& word(std::uint32_t value)
    {
        words.push_back(value);
        return *this;
    }
    Request& text(const char* value)
    {
        const std::size_t length = std::strlen(value) + 1;
        words.push_back(static_cast<std::uint32_t>(length));
        std::vector<std::uint32_t> padded((length + 3) / 4, 0);
        std::memcpy(padded.data(), value, length);
        words.insert(words.end(), padded.begin(), padded.end());
        return *this;
    }
    void appendTo(std::vector<std::uint32_t>& out)
    {
        words[1] |= static_cast<std::uint32_t>(words.size() * 4) << 16;
        out.insert(out.end(), words.begin(), words.end());
    }
};

// Lets go of the keys on a connection of its own: KWin keeps the keys of the dead helper's
// device down, and takes releases from any device (it keeps one keyboard state). The guardian
// is the helper's own executable, so KWin trusts it with fake input too.
void letGo(const sockaddr_un& kwin, std::uint32_t fakeInputName, const std::vector<std::uint16_t>& held)
{
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&kwin), sizeof kwin) != 0)
        return;
    std::vector<std::uint32_t> words;
    Request(DISPLAY_OBJECT, DISPLAY_GET_REGISTRY).word(REGISTRY_OBJECT).appendTo(words);
    Request(REGISTRY_OBJECT, REGISTRY_BIND)
        .word(fakeInputName)
        .text("org_kde_kwin_fake_input")
        .word(FAKE_INPUT_VERSION)
        .word(DEVICE_OBJECT)
        .appendTo(words);
    Request(DEVICE_OBJECT, FAKE_INPUT_AUTHENTICATE).text("korvane-dictation-helper").text("lets go of keys").appendTo(words);
    for (std::uint16_t code : held)
        Request(DEVICE_OBJECT, FAKE_INPUT_KEYBOARD_KEY).word(code).word(0).appendTo(words);
    Request(DISPLAY_OBJECT, DISPLAY_SYNC).word(CALLBACK_OBJECT).appendTo(words);
    const auto* bytes = reinterpret_cast<const char*>(words.data());
    std::size_t left = words.size() * sizeof(std::uint32_t);
    while (left > 0) {
        ssize_t written = ::write(fd, bytes, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            ::close(fd);
            return;
        }
        bytes += written;
        left -= static_cast<std::size_t>(written);
    }
    // KWin has handled the releases once the sync's callback is done; its events come in order,
    // so the guardian reads until one of them is for the callback.
    std::vector<char> events;
    char buffer[4096];
    for (;;) {
        pollfd descriptor{fd, POLLIN, 0};
        if (::poll(&descriptor, 1, GUARDIAN_WAIT_LIMIT_MS) <= 0)
            break;
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0)
            break;
        events.insert(events.end(), buffer, buffer + got);
        bool done = false;
        std::size_t at = 0;
        while (events.size() - at >= 8) {
            std::uint32_t header[2];
            std::memcpy(header, events.data() + at, sizeof header);
            const std::size_t size = header[1] >> 16;
            if (size < 8 || events.size() - at < size)
                break;
            done = done || header[0] == CALLBACK_OBJECT;
            at += size;
        }
        events.erase(events.begin(), events.begin() + static_cast<std::ptrdiff_t>(at));
        if (done)
            break;
    }
    ::close(fd);
}

// In the guardian: the keys that may still be down, let go.
void letGoOfKeys(const std::vector<linux_backend::Guarded>& things)
{
    std::vector<std::uint16_t> held;
    for (const linux_backend::Guarded& thing : things)
        if (thing.kind == KEY_DOWN)
            held.push_back(static_cast<std::uint16_t>(std::strtoul(thing.name.c_str(), nullptr, 10)));
    if (!held.empty())
        letGo(kwinAddress, fakeInputGlobal, held);
}

linux_backend::Guardian guardian{letGoOfKeys};

// Notes where KWin listens and its fake input global, for the guardian to be forked with.
bool knowKWin(int fd, std::uint32_t fakeInputName)
{
    if (guardian.channel >= 0 || guardian.failed)
        return !guardian.failed;
    // Where KWin listens: the address of the helper's own connection's other end.
    socklen_t length = sizeof kwinAddress;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&kwinAddress), &length) != 0 || kwinAddress.sun_family != AF_UNIX) {
        guardian.failed = true;
        return false;
    }
    fakeInputGlobal = fakeInputName;
    return true;
}

} // namespace

bool startKeyGuardian(int fd, std::uint32_t fakeInputName)
{
    return knowKWin(fd, fakeInputName) && linux_backend::startGuardian(guardian);
}

bool guardKeys(int fd, std::uint32_t fakeInputName, std::span<const std::uint16_t> mayBeDown)
{
    if (!knowKWin(fd, fakeInputName))
        return false;
    std::vector<std::string> codes;
    for (std::uint16_t code : mayBeDown)
        codes.push_back(std::to_string(code));
    return linux_backend::guardKind(guardian, KEY_DOWN, codes);
}

} // namespace platform::kde
