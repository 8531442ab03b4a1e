#pragma once
// Real TCP connections on the loopback interface, and child processes that hold descriptors.

#include <sys/types.h>

#include <cstdint>
#include <initializer_list>
#include <optional>

namespace korvane_test {

// Both ends of one connection and its listener; every descriptor is close-on-exec.
struct Loopback {
    int listener = -1;
    int client = -1;
    int server = -1; // the accepted end
    std::uint16_t clientPort = 0;
    std::uint16_t serverPort = 0;
};

// Connects a client to a fresh listener on the loopback address of the family (AF_INET or
// AF_INET6), on these ports where they are not 0; nothing when the family is unavailable or a
// port is taken.
std::optional<Loopback> connectLoopback(int family, std::uint16_t clientPort = 0, std::uint16_t serverPort = 0);
void closeLoopback(Loopback& loopback);

struct Holder {
    pid_t pid = -1;
    int release = -1; // closing it lets the child end
};

// Forks a child that keeps this process's descriptors, less those in drop, until released;
// with an effective user id, the child takes it on first (real and saved ids unchanged).
Holder forkHolder(std::initializer_list<int> drop, std::optional<uid_t> effectiveUser = std::nullopt);
void releaseHolder(Holder& holder);

} // namespace korvane_test
