#pragma once
// sway's IPC (the socket that SWAYSOCK names): the windows, with their process ids, the
// workspaces, the layout in effect on a keyboard, and the commands and binding events of the
// hot keys. The foreign-toplevel protocol of wlroots
// tells neither a process nor a workspace.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/applications.h"

namespace platform::wlroots {

struct SwayWindow {
    std::int64_t id = 0;                // the container id, what [con_id=N] takes
    std::optional<Pid> pid;
    std::string appId;                  // a Wayland window's app id
    std::string title;
    std::optional<std::string> xClass;  // an Xwayland window's WM_CLASS class and instance
    std::optional<std::string> xInstance;
    bool focused = false;
    std::vector<std::int64_t> workspaces; // the numbers of the workspaces it is on
};

struct SwayState {
    std::vector<SwayWindow> windows;      // the focused one first, then in the tree's order
    std::vector<std::int64_t> workspaces; // every workspace number
};

// The windows and workspaces, read with two requests; nothing without sway's IPC or when its
// answer cannot be read.
std::optional<SwayState> swayState();

// The group in effect on the first keyboard whose layouts are these (by their descriptions, in
// order), which the compositor tells only the focused client; nothing without sway's IPC or
// such a keyboard.
std::optional<std::uint32_t> swayActiveLayout(const std::vector<std::string>& layoutNames);

// A connection to sway's IPC when SWAYSOCK names a socket of this user's; -1 otherwise.
int connectSwayIpc();
// Runs one command on the connection; true when sway says it succeeded, nothing when no answer
// came within the wait limit.
std::optional<bool> runSwayCommand(int fd, const std::string& command);
// The text of the configuration that sway read (its main file).
std::optional<std::string> swayConfigText(int fd);
// Subscribes the connection to binding events; false when sway refuses.
bool subscribeSwayBindings(int fd);
// Waits up to timeoutMs (-1: without end) for the next binding event and answers the command
// of the binding that ran; an empty text for a timeout, nothing once the connection is lost.
std::optional<std::string> nextSwayBindingCommand(int fd, int timeoutMs);

} // namespace platform::wlroots
