/*
 * Runs child processes and talks to X servers for tests. startHelper ties three pipes to a child,
 * suspend can stop it, and finishHelper drains the pipes and reaps it; Xvfb and setxkbmap start
 * through the same spawn function. The keyboard functions need the connection that watchKeys
 * opens. They share its event queue, so an event taken while one of them waits is not there for
 * the next.
 */
#include "fault_fixture.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/linux/x11/xcb_xkb.h"
#include "output_pipes.h"

extern char** environ;

namespace korvane_fault_test {
namespace {

using Clock = std::chrono::steady_clock;

int millisecondsLeft(Clock::time_point deadline)
{
    // Rounds down, so less than a millisecond counts as none. The result is never negative,
    // because poll takes a negative timeout as a wait without end.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Starts a program with every signal at its default action, as a desktop application starts
// it (a shell's background job would otherwise pass SIGINT and SIGQUIT on ignored).
pid_t spawn(const std::vector<std::string>& arguments, const std::vector<std::string>& variables,
            posix_spawn_file_actions_t* actions)
{
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigdefault(&attributes, &all);
    sigset_t none;
    sigemptyset(&none);
    // Blocked signals pass to a new program just as ignored ones do, so the mask is emptied too.
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    // posix_spawnp wants pointers to writable characters, so it gets copies. The strings must stay
    // alive and unmoved until it returns, which is why the pointers are taken only once the vector
    // is complete.
    std::vector<std::string> argvStrings = arguments;
    std::vector<char*> argv;
    for (std::string& argument : argvStrings)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStrings = variables;
    std::vector<char*> envp;
    for (std::string& variable : envStrings)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    // Failure comes back as an error number, not as -1, and leaves pid unspecified; it is set to
    // -1 again so that callers have one value to test.
    if (posix_spawnp(&pid, argv[0], actions, &attributes, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawnattr_destroy(&attributes);
    return pid;
}

std::vector<std::string> environmentWithDisplay(const std::string& display)
{
    std::vector<std::string> variables;
    // The inherited entry is dropped even when a new one follows, so that the child never finds
    // two. With an empty display it gets no DISPLAY at all.
    for (char** entry = environ; *entry; ++entry)
        if (std::strncmp(*entry, "DISPLAY=", 8) != 0)
            variables.emplace_back(*entry);
    if (!display.empty())
        variables.push_back("DISPLAY=" + display);
    return variables;
}

} // namespace

Helper startHelper(const std::vector<std::string>& arguments, const std::string& display, const std::string& input)
{
    // A helper that exits without reading its input would otherwise end the whole test program at
    // the write below. The setting stays on in this process, but spawn gives children the default
    // action again.
    std::signal(SIGPIPE, SIG_IGN);
    Helper helper;
    int in[2], out[2], err[2];
    // The child keeps only the copies made by dup2, which do not carry the close-on-exec flag. If
    // it also inherited in[1], it would hold its own input open and never read to the end of it.
    if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC))
        return helper;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    std::vector<std::string> argv{KORVANE_HELPER_PATH};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    helper.pid = spawn(argv, environmentWithDisplay(display), &actions);
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to give up the child's ends: while it held out[1] or err[1] itself, reading
    // the output would never come to an end.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    helper.output = out[0];
    helper.errors = err[0];
    // Small enough for the pipe's buffer: written whole before the helper reads it.
    (void)!write(in[1], input.data(), input.size());
    // Closing the write end is what lets the helper see the end of its input, also when the input
    // is empty.
    close(in[1]);
    return helper;
}

Ending finishHelper(Helper& helper, int limitMs)
{
    Clock::time_point start = Clock::now();
    Clock::time_point deadline = start + std::chrono::milliseconds(limitMs);
    Ending ending;
    // The output ends when the helper and everything that kept its descriptors have ended.
    ending.hung = !korvane_test_support::readToEnd(helper.output, helper.errors, ending.out, ending.err, deadline);
    // The waitpid below has no time limit, so a helper that is still running must be killed first.
    // SIGKILL also ends one that suspend has stopped.
    if (ending.hung)
        kill(helper.pid, SIGKILL);
    int status = 0;
    if (waitpid(helper.pid, &status, 0) == helper.pid) {
        if (WIFEXITED(status))
            ending.status = WEXITSTATUS(status);
        else if (WIFSIGNALED(status))
            ending.signal = WTERMSIG(status);
    }
    // Once reaped, the number may be given to another process, so it is not kept.
    helper.pid = -1;
    ending.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return ending;
}

bool suspend(Helper& helper)
{
    kill(helper.pid, SIGSTOP);
    int status = 0;
    // WUNTRACED makes the wait return on a stop as well; without it the call would block until the
    // helper ended. As it returns on either, the status has to tell which one happened.
    if (waitpid(helper.pid, &status, WUNTRACED) != helper.pid)
        return false;
    return WIFSTOPPED(status);
}

// Leaves the display empty when the server cannot be started or names no display in time, so
// callers test that member.
void startXServer(XServer& server)
{
    int ready[2];
    if (pipe(ready) != 0)
        return;
    // Only the read end is closed on exec. Xvfb is told the number of the write end and must
    // inherit it open under that number.
    fcntl(ready[0], F_SETFD, FD_CLOEXEC);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // Xvfb writes the display number that it chose to this descriptor once it accepts clients.
    server.pid = spawn({"Xvfb", "-displayfd", std::to_string(ready[1]), "-nolisten", "tcp", "-screen", "0", "640x480x24"},
                       environmentWithDisplay(""), &actions);
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's copy closed, a server that dies early ends the pipe, and the read below
    // returns 0 at once instead of waiting out the deadline.
    close(ready[1]);
    std::string number;
    Clock::time_point deadline = Clock::now() + std::chrono::seconds(20);
    for (;;) {
        pollfd fd{ready[0], POLLIN, 0};
        if (poll(&fd, 1, millisecondsLeft(deadline)) <= 0)
            break;
        char c = 0;
        if (read(ready[0], &c, 1) != 1 || c == '\n')
            break;
        number.push_back(c);
    }
    close(ready[0]);
    // The bytes before the newline are the bare number: "17" becomes ":17".
    if (!number.empty())
        server.display = ":" + number;
}

XServer::~XServer()
{
    if (pid > 0) {
        // A stopped server would leave SIGTERM pending, but SIGKILL ends it at once. The wait then
        // keeps it from staying behind as a zombie.
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

KeyWatcher::~KeyWatcher()
{
    // xcb_connect returns an object even when it fails, and that has to be released too; null only
    // means that watchKeys was never called.
    if (connection)
        xcb_disconnect(connection);
}

void watchKeys(KeyWatcher& watcher, const std::string& display)
{
    watcher.connection = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(watcher.connection))
        return;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(watcher.connection)).data;
    watcher.root = screen->root;
    watcher.window = xcb_generate_id(watcher.connection);
    // The structure events bring the MapNotify that the loop below waits for; without them it
    // would not end.
    std::uint32_t events = XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_create_window(watcher.connection, XCB_COPY_FROM_PARENT, watcher.window, screen->root, 0, 0, 200, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_EVENT_MASK, &events);
    xcb_map_window(watcher.connection, watcher.window);
    xcb_flush(watcher.connection);
    // A window manager maps it in its own time; the focus can only go to a viewable window.
    for (;;) {
        xcb_generic_event_t* event = xcb_wait_for_event(watcher.connection);
        if (!event)
            return;
        // The top bit marks an event sent by another client and is not part of the type.
        bool mapped = (event->response_type & 0x7F) == XCB_MAP_NOTIFY;
        std::free(event);
        if (mapped)
            break;
    }
    xcb_set_input_focus(watcher.connection, XCB_INPUT_FOCUS_PARENT, watcher.window, XCB_CURRENT_TIME);
    // The reply itself is of no use, but it arrives only after the server has handled the focus
    // request. Keys pressed from here on go to this window.
    std::free(xcb_get_input_focus_reply(watcher.connection, xcb_get_input_focus(watcher.connection), nullptr));
}

namespace {

// Takes events off the queue until one fits. Others are dropped, among them mapping changes when
// withMapping is false, so they cannot be asked for later.
std::optional<KeyEvent> nextEvent(KeyWatcher& watcher, int timeoutMs, bool withMapping)
{
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // The queue is emptied before polling, since xcb may already have read events from the
        // socket; poll would not report those, and the wait could run out with an event at hand.
        while (xcb_generic_event_t* event = xcb_poll_for_event(watcher.connection)) {
            std::uint8_t type = event->response_type & 0x7F;
            std::optional<KeyEvent> key;
            if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) {
                // A release event has the same layout as a press, so one cast serves both.
                auto* press = reinterpret_cast<xcb_key_press_event_t*>(event);
                key = KeyEvent{type == XCB_KEY_PRESS, press->detail, press->state, false};
            } else if (type == XCB_MAPPING_NOTIFY && withMapping) {
                key = KeyEvent{false, 0, 0, true};
            }
            std::free(event);
            if (key)
                return key;
        }
        // A lost connection brings no more events, so the wait ends here and not at the deadline.
        if (xcb_connection_has_error(watcher.connection))
            return std::nullopt;
        pollfd fd{xcb_get_file_descriptor(watcher.connection), POLLIN, 0};
        int left = millisecondsLeft(deadline);
        // Only a timeout gives up. An interrupted poll returns -1 and goes round again with the
        // time that is left.
        if (left == 0 || (poll(&fd, 1, left) == 0))
            return std::nullopt;
    }
}

} // namespace

std::optional<KeyEvent> nextKeyEvent(KeyWatcher& watcher, int timeoutMs) { return nextEvent(watcher, timeoutMs, false); }

std::optional<KeyEvent> nextKeyOrMappingEvent(KeyWatcher& watcher, int timeoutMs)
{
    return nextEvent(watcher, timeoutMs, true);
}

std::vector<std::uint8_t> keysDown(KeyWatcher& watcher)
{
    std::vector<std::uint8_t> down;
    xcb_query_keymap_reply_t* reply = xcb_query_keymap_reply(watcher.connection, xcb_query_keymap(watcher.connection), nullptr);
    // A failed request gives an empty list, the same as no key down.
    if (!reply)
        return down;
    // The reply is a bitmap with eight keycodes to a byte: keycode 38 is bit 6 of byte 4. X
    // keycodes start at 8.
    for (int keycode = 8; keycode < 256; ++keycode)
        if (reply->keys[keycode / 8] & (1 << (keycode % 8)))
            down.push_back(static_cast<std::uint8_t>(keycode));
    std::free(reply);
    return down;
}

std::vector<std::uint8_t> waitUntilNoKeyDown(KeyWatcher& watcher, int timeoutMs)
{
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        std::vector<std::uint8_t> down = keysDown(watcher);
        // The deadline is looked at after the query, so even a timeout of 0 gets one real answer.
        // Key events that arrive during the wait are used up.
        if (down.empty() || millisecondsLeft(deadline) == 0)
            return down;
        // A release reaches the focused window; should the focus have moved, look again soon.
        nextKeyEvent(watcher, std::min(50, millisecondsLeft(deadline)));
    }
}

std::vector<std::uint32_t> keyboardMapping(KeyWatcher& watcher)
{
    const xcb_setup_t* setup = xcb_get_setup(watcher.connection);
    // Keycodes lie between 8 and 255, so the count is at most 248 and fits in eight bits.
    std::uint8_t count = static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1);
    xcb_get_keyboard_mapping_reply_t* reply = xcb_get_keyboard_mapping_reply(
        watcher.connection, xcb_get_keyboard_mapping(watcher.connection, setup->min_keycode, count), nullptr);
    std::vector<std::uint32_t> keysyms;
    if (!reply)
        return keysyms;
    const xcb_keysym_t* items = xcb_get_keyboard_mapping_keysyms(reply);
    // One flat list, with the same number of keysyms for each keycode in turn. It is copied
    // because the items lie inside the reply, which is freed next.
    keysyms.assign(items, items + xcb_get_keyboard_mapping_keysyms_length(reply));
    std::free(reply);
    return keysyms;
}

bool waitUntil(KeyWatcher& watcher, const std::function<bool()>& holds, int timeoutMs)
{
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Tried before the deadline is, so the condition is tested at least once and again after
        // the last wait.
        if (holds())
            return true;
        if (millisecondsLeft(deadline) == 0)
            return false;
        nextKeyOrMappingEvent(watcher, std::min(50, millisecondsLeft(deadline)));
    }
}

unsigned lockedGroup(KeyWatcher& watcher)
{
    // The server refuses other XKB requests from a client that has not sent this one first. Its
    // reply is not needed.
    xcb_xkb_use_extension_reply_t* use =
        xcb_xkb_use_extension_reply(watcher.connection, xcb_xkb_use_extension(watcher.connection, 1, 0), nullptr);
    std::free(use);
    xcb_xkb_get_state_reply_t* state =
        xcb_xkb_get_state_reply(watcher.connection, xcb_xkb_get_state(watcher.connection, XCB_XKB_ID_USE_CORE_KBD), nullptr);
    // Without a reply this is 0, which is also the number of the first group.
    unsigned group = state ? state->lockedGroup : 0;
    std::free(state);
    return group;
}

bool setLayouts(const std::string& display, const std::string& layouts)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    pid_t pid = spawn({"setxkbmap", "-layout", layouts}, environmentWithDisplay(display), &actions);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    // Waits for setxkbmap to end, so on success its work is done when this returns. A failed spawn
    // is sorted out first, because waitpid with -1 would take any child.
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string sharedDisplay()
{
    const char* display = std::getenv("DISPLAY");
    // An unset variable becomes an empty string, which startHelper and setLayouts pass on as no
    // DISPLAY.
    return display ? display : "";
}

} // namespace korvane_fault_test
