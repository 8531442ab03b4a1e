/*
 * Polls for what a client received and hands it back as raw bytes, so tests can compare it
 * exactly. An F12 key press marks the end of each report: a terminal's file is searched for its
 * escape sequence, while a toolkit client answers with a hex-coded line. The caller keeps the
 * count of consumed bytes, so successive reads of one file do not overlap.
 */
#include "terminal_text.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sys/wait.h>
#include <sstream>
#include <thread>

namespace korvane_wayland_test {

bool awaitCondition(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(korvane_x11_test::EVENT_WAIT_MS);
    while (!condition()) {
        // The limit is checked only after the condition has failed, so the condition is tried at
        // least once.
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

std::string readFile(const std::string& path)
{
    // A file that is missing or still empty gives an empty string, so pollers can call this before
    // the writer has started.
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
        // The whole file is read again on each try, which also finds a sequence that was half
        // written before. The count must not exceed the file's size, or substr throws.
        std::string all = readFile(file).substr(consumed);
        std::size_t at = all.find(end);
        if (at == std::string::npos)
            return false;
        // With "abc" before F12, at is 3 and the sequence has 5 bytes, so the count grows by 8 and
        // the text is "abc".
        consumed += at + end.size();
        text = all.substr(0, at);
        return true;
    });
    return text;
}

std::optional<std::string> receivedBeforeF12(korvane_x11_test::Child& child, bool terminal, const std::string& file,
                                             std::size_t& consumed)
{
    if (terminal)
        return textBeforeF12(file, consumed);
    // Other lines, such as a client's READY, are skipped, and the wait starts anew for each line.
    while (std::optional<std::string> line = korvane_x11_test::readLine(child, korvane_x11_test::EVENT_WAIT_MS))
        if (line->starts_with("TEXT "))
            return korvane_x11_test::unhex(line->substr(5));
    return std::nullopt;
}

void stopClient(korvane_x11_test::Child& child, const std::string& file)
{
    korvane_x11_test::stopChild(child);
    if (!file.empty())
        std::remove(file.c_str());
}

std::string commandOutput(const std::string& command)
{
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        while (std::size_t count = std::fread(buffer, 1, sizeof buffer, pipe))
            output.append(buffer, count);
        ::pclose(pipe);
    }
    return output;
}

std::string clipboardText()
{
    // wl-paste waits for the owner's answer without a limit; an attempt that gets none in 20 s
    // is made again, up to the cap, so that a hang fails the test instead of stopping the suite.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(korvane_x11_test::EVENT_WAIT_MS);
    while (true) {
        std::string copied;
        int status = -1;
        if (FILE* pipe = ::popen("timeout 20 wl-paste --no-newline", "r")) {
            char buffer[4096];
            while (std::size_t count = std::fread(buffer, 1, sizeof buffer, pipe))
                copied.append(buffer, count);
            status = ::pclose(pipe);
        }
        // The timeout command exits with 124 when it had to stop wl-paste. If popen fails, status
        // stays -1, which does not count as an exit, and the empty text is returned without
        // another attempt.
        const bool timedOut = WIFEXITED(status) && WEXITSTATUS(status) == 124;
        if (!timedOut || std::chrono::steady_clock::now() > deadline)
            return copied;
    }
}

} // namespace korvane_wayland_test
