#include "terminal_text.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace korvane_wayland_test {

bool awaitCondition(const std::function<bool()>& condition)
{
    for (int i = 0; i < 600; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

std::string readFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

std::optional<std::string> textBeforeF12(const std::string& file, std::size_t& consumed)
{
    // What a terminal in raw mode writes for F12.
    const std::string end = "\x1b[24~";
    std::optional<std::string> text;
    awaitCondition([&] {
        std::string all = readFile(file).substr(consumed);
        std::size_t at = all.find(end);
        if (at == std::string::npos)
            return false;
        consumed += at + end.size();
        text = all.substr(0, at);
        return true;
    });
    return text;
}

} // namespace korvane_wayland_test
