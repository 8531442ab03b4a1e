/*
 * Speaks sway's IPC over a Unix stream socket and turns the JSON answers into plain values. Every
 * request goes through ask, which frames it, then reads messages with readMessage until the one of
 * the same type arrives or the deadline passes. swayState and swayActiveLayout open a connection
 * of their own and close it again; the command, configuration and binding functions work on a
 * descriptor that the caller got from connectSwayIpc. A connection has to be subscribed with
 * subscribeSwayBindings before nextSwayBindingCommand can see events on it.
 */
#include "platform/linux/wlroots/sway_ipc.h"

#include <algorithm>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/linux/acting.h"
#include "platform/linux/wlroots/ipc_json.h"
#include "platform/streams.h"

namespace platform::wlroots {
namespace {

constexpr char MAGIC[] = "i3-ipc";
// Leaves out the terminating zero of MAGIC, which is not sent. With the two 32-bit fields behind
// it a header is 6 + 4 + 4 = 14 bytes.
constexpr std::size_t MAGIC_SIZE = 6;
constexpr std::uint32_t RUN_COMMAND = 0;
constexpr std::uint32_t GET_WORKSPACES = 1;
constexpr std::uint32_t SUBSCRIBE = 2;
constexpr std::uint32_t GET_CONFIG = 9;
// Event types have the top bit set and answers do not; ask tells the two apart by that bit.
constexpr std::uint32_t EVENT_BINDING = 0x80000005;
constexpr std::uint32_t GET_TREE = 4;
constexpr std::uint32_t GET_INPUTS = 100;
// A tree of a few hundred windows is well below this; more is not an answer of sway's.
constexpr std::uint32_t MAX_ANSWER_BYTES = 64 * 1024 * 1024;

// Connects to SWAYSOCK when the process on the other end is this user's: the variable comes
// from outside, and a socket of someone else's could answer anything.
int connectIpcSocket()
{
    const char* path = std::getenv("SWAYSOCK");
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path has to be shorter than sun_path, not just as long, so that the strcpy below has
    // room for the terminating zero.
    if (!path || !*path || std::strlen(path) >= sizeof address.sun_path)
        return -1;
    std::strcpy(address.sun_path, path);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::getuid()) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads exactly the bytes asked for, within the deadline.
bool readAll(int fd, char* bytes, std::size_t size, std::uint64_t deadlineUs)
{
    // A stream socket may hand over a message in pieces, so each pass reads what is there and
    // moves on. The deadline is a point in time, not a duration: many small pieces cannot stretch
    // it. A size of zero succeeds without touching the socket.
    while (size > 0) {
        std::uint64_t now = monotonicMicroseconds();
        if (now >= deadlineUs)
            return false;
        pollfd descriptor{fd, POLLIN, 0};
        // Poll counts in whole milliseconds. With 500 microseconds left the division gives 0,
        // which would return at once; the added 1 makes it wait.
        if (::poll(&descriptor, 1, static_cast<int>((deadlineUs - now) / 1000 + 1)) <= 0)
            return false;
        ssize_t got = ::read(fd, bytes, size);
        if (got <= 0)
            return false;
        bytes += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

struct Message {
    std::uint32_t type = 0;
    JsonValue body;
};

// Reads one whole message: the magic, the body's length, the type, then the body as JSON. Header
// and body share one deadline. The length is checked before the buffer is allocated, so a wild
// value cannot claim gigabytes. After a failure the stream may stand in the middle of a message,
// and a further read would not find a header there.
std::optional<Message> readMessage(int fd, std::uint64_t deadline)
{
    char header[MAGIC_SIZE + 8];
    if (!readAll(fd, header, sizeof header, deadline) || std::memcmp(header, MAGIC, MAGIC_SIZE) != 0)
        return std::nullopt;
    std::uint32_t length = 0;
    Message message;
    // The numbers are in the machine's own byte order, as ask writes them; memcpy because the char
    // buffer promises no alignment for a 32-bit read.
    std::memcpy(&length, header + MAGIC_SIZE, 4);
    std::memcpy(&message.type, header + MAGIC_SIZE + 4, 4);
    if (length > MAX_ANSWER_BYTES)
        return std::nullopt;
    std::string body(length, '\0');
    if (!readAll(fd, body.data(), body.size(), deadline))
        return std::nullopt;
    std::optional<JsonValue> parsed = parseJson(body);
    if (!parsed)
        return std::nullopt;
    message.body = std::move(*parsed);
    return message;
}

// Sends one request and waits for the answer, which carries the request's type. A partial send
// counts as failure, since sway would be left waiting for the rest. One deadline covers the whole
// wait, skipped events included.
std::optional<JsonValue> ask(int fd, std::uint32_t type, const std::string& payload = {})
{
    std::string request(MAGIC, MAGIC_SIZE);
    const std::uint32_t length = static_cast<std::uint32_t>(payload.size());
    request.append(reinterpret_cast<const char*>(&length), 4);
    request.append(reinterpret_cast<const char*>(&type), 4);
    request += payload;
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
        return std::nullopt;
    const std::uint64_t deadline = monotonicMicroseconds() + std::uint64_t(linux_backend::SERVER_WAIT_LIMIT_MS) * 1000;
    // Events of a subscribed connection may come before the answer; they are not asked for here.
    for (;;) {
        std::optional<Message> message = readMessage(fd, deadline);
        if (!message)
            return std::nullopt;
        if (message->type == type)
            return std::move(message->body);
        // While waiting for type 2, an event such as 0x80000005 is dropped and the loop goes on;
        // an answer of type 1 means that requests and answers are out of step, so it gives up.
        if ((message->type & 0x80000000u) == 0)
            return std::nullopt;
    }
}

std::optional<std::string> text(const JsonValue& node, const char* key) { return textOf(member(node, key)); }

std::optional<std::int64_t> integer(const JsonValue& node, const char* key) { return integerOf(member(node, key)); }

bool hasItems(const JsonValue& node, const char* key)
{
    const std::vector<JsonValue>* items = itemsOf(member(node, key));
    return items && !items->empty();
}

// Collects the windows below a node; workspace is the number of the workspace above, if any.
void collectWindows(const JsonValue& node, std::optional<std::int64_t> workspace, std::vector<SwayWindow>& windows,
                    int depth)
{
    // The root is depth 0; the cap bounds the recursion however deeply an answer is nested.
    if (node.kind != JsonKind::object || depth > 64)
        return;
    const std::string type = text(node, "type").value_or("");
    // The parameter is a copy, so the number holds for this node's subtree and does not leak to
    // its siblings.
    if (type == "workspace")
        workspace = integer(node, "num");
    // A container with children is a split or a group, not a window; its windows are found by the
    // recursion below.
    const bool hasChildren = hasItems(node, "nodes") || hasItems(node, "floating_nodes");
    if ((type == "con" || type == "floating_con") && !hasChildren &&
        (member(node, "app_id") || member(node, "window_properties"))) {
        SwayWindow window;
        window.id = integer(node, "id").value_or(0);
        // The range is checked on the 64-bit value, before the cast could cut it down to another
        // process's id.
        if (std::optional<std::int64_t> pid = integer(node, "pid"); pid && *pid > 0 && *pid <= INT32_MAX)
            window.pid = static_cast<Pid>(*pid);
        window.appId = text(node, "app_id").value_or("");
        window.title = text(node, "name").value_or("");
        if (const JsonValue* properties = member(node, "window_properties");
            properties && properties->kind == JsonKind::object) {
            window.xClass = text(*properties, "class");
            window.xInstance = text(*properties, "instance");
        }
        window.focused = booleanOf(member(node, "focused")).value_or(false);
        // sway gives -1 to a workspace whose name starts with no number; its windows are listed
        // without a workspace, and swayState leaves out the workspace as well.
        if (workspace && *workspace >= 0)
            window.workspaces.push_back(*workspace);
        windows.push_back(std::move(window));
    }
    for (const char* children : {"nodes", "floating_nodes"})
        if (const std::vector<JsonValue>* items = itemsOf(member(node, children)))
            for (const JsonValue& child : *items)
                collectWindows(child, workspace, windows, depth + 1);
}

} // namespace

// The caller owns the descriptor and closes it.
int connectSwayIpc() { return connectIpcSocket(); }

std::optional<bool> runSwayCommand(int fd, const std::string& command)
{
    std::optional<JsonValue> answer = ask(fd, RUN_COMMAND, command);
    if (!answer)
        return std::nullopt;
    // One text can hold several commands, and the answer is an array with a result for each:
    // success, failure gives false as a whole. An empty array or another kind of answer is false
    // too, while nothing is kept for a missing answer.
    const std::vector<JsonValue>* results = itemsOf(&*answer);
    if (!results || results->empty())
        return false;
    for (const JsonValue& result : *results)
        if (!booleanOf(member(result, "success")).value_or(false))
            return false;
    return true;
}

std::optional<std::string> swayConfigText(int fd)
{
    std::optional<JsonValue> answer = ask(fd, GET_CONFIG);
    if (!answer)
        return std::nullopt;
    return text(*answer, "config");
}

bool subscribeSwayBindings(int fd)
{
    std::optional<JsonValue> answer = ask(fd, SUBSCRIBE, R"(["binding"])");
    // Unlike a command's answer, this one is a single object, not an array.
    return answer && booleanOf(member(*answer, "success")).value_or(false);
}

std::optional<std::string> nextSwayBindingCommand(int fd, int timeoutMs)
{
    for (;;) {
        pollfd descriptor{fd, POLLIN, 0};
        int ready = ::poll(&descriptor, 1, timeoutMs);
        // A signal only interrupted the wait; the connection is still good.
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return std::nullopt;
        if (ready == 0)
            return std::string();
        // An event is written whole at once; its rest follows within the wait limit.
        const std::uint64_t deadline = monotonicMicroseconds() + std::uint64_t(linux_backend::SERVER_WAIT_LIMIT_MS) * 1000;
        std::optional<Message> message = readMessage(fd, deadline);
        if (!message)
            return std::nullopt;
        if (message->type != EVENT_BINDING)
            continue;
        const JsonValue* binding = member(message->body, "binding");
        if (!binding)
            continue;
        // An empty command is passed over, because an empty text tells the caller of a timeout.
        if (std::optional<std::string> command = text(*binding, "command"); command && !command->empty())
            return command;
    }
}

std::optional<SwayState> swayState()
{
    int fd = connectSwayIpc();
    if (fd < 0)
        return std::nullopt;
    std::optional<JsonValue> tree = ask(fd, GET_TREE);
    // Asked only after the tree came: once a request has failed, the connection may be out of
    // step.
    std::optional<JsonValue> workspaces = tree ? ask(fd, GET_WORKSPACES) : std::nullopt;
    ::close(fd);
    const std::vector<JsonValue>* workspaceList = workspaces ? itemsOf(&*workspaces) : nullptr;
    if (!tree || !workspaceList)
        return std::nullopt;
    SwayState state;
    collectWindows(*tree, std::nullopt, state.windows, 0);
    // The stable variant keeps the tree's order among the rest: A, B (focused), C becomes B, A, C.
    std::stable_partition(state.windows.begin(), state.windows.end(), [](const SwayWindow& window) { return window.focused; });
    for (const JsonValue& workspace : *workspaceList)
        if (std::optional<std::int64_t> number = integer(workspace, "num"); number && *number >= 0)
            state.workspaces.push_back(*number);
    return state;
}

std::optional<std::uint32_t> swayActiveLayout(const std::vector<std::string>& layoutNames)
{
    int fd = connectSwayIpc();
    if (fd < 0)
        return std::nullopt;
    std::optional<JsonValue> inputs = ask(fd, GET_INPUTS);
    ::close(fd);
    const std::vector<JsonValue>* inputList = inputs ? itemsOf(&*inputs) : nullptr;
    if (!inputList)
        return std::nullopt;
    for (const JsonValue& input : *inputList) {
        if (text(input, "type") != "keyboard")
            continue;
        const std::vector<JsonValue>* names = itemsOf(member(input, "xkb_layout_names"));
        // The index means the same group to the caller only if both lists agree in length and
        // order, so a keyboard with one layout more or less is passed over.
        if (!names || names->size() != layoutNames.size())
            continue;
        bool same = true;
        for (std::size_t i = 0; i < layoutNames.size() && same; ++i)
            same = textOf(&(*names)[i]) == layoutNames[i];
        std::optional<std::int64_t> index = integer(input, "xkb_active_layout_index");
        // An index outside the list is not passed on; the search continues with the next keyboard.
        // With layouts A and B, only 0 and 1 can be answered.
        if (same && index && *index >= 0 && static_cast<std::size_t>(*index) < layoutNames.size())
            return static_cast<std::uint32_t>(*index);
    }
    return std::nullopt;
}

} // namespace platform::wlroots
