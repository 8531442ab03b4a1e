#pragma once
// The window in front, its process and thread, and what stands between the helper and it.

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>

namespace platform::windows {

struct Foreground {
    HWND window = nullptr;
    DWORD processId = 0;
    DWORD threadId = 0;
};

// The foreground window; nothing when there is none (the desktop or the lock screen).
std::optional<Foreground> foreground();
// The keyboard layout of the foreground window's thread (layouts are per thread on Windows),
// else the helper's own.
HKL foregroundLayout();
// The executable's full path, UTF-8; empty when the process cannot be opened.
std::string processImagePath(DWORD processId);
// The last component of a path.
std::string baseName(const std::string& path);
// True when the process runs at a higher integrity level than the helper: UIPI drops the keys
// that the helper posts to its windows.
bool higherIntegrity(DWORD processId);
// True when the input desktop is not the helper's: the UAC prompt or the lock screen is up, and
// keys posted now reach nobody the caller meant.
bool inputDesktopElsewhere();
// The window's title, waiting at most timeoutMs for a window of this process's own or one
// that reads its title through its message queue.
std::optional<std::string> windowTitle(HWND window, std::uint32_t timeoutMs);

} // namespace platform::windows
