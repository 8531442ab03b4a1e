#include "platform/linux/x11/client_ping.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <poll.h>
#include <sys/utsname.h>

#include "platform/linux/process_idle.h"

#include "platform/linux/x11/display.h"
#include "platform/linux/x11/x_properties.h"
#include "platform/linux/x11/x_windows.h"

namespace platform::x11 {
namespace {

// Each question carries its own number, so that answers to the window manager's own pings, or
// to an earlier question, are not taken for this one.
std::uint32_t lastStamp = 0;

bool isAnswer(const xcb_generic_event_t* event, xcb_window_t window, std::uint32_t stamp)
{
    if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
        return false;
    auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
    return message->format == 32 && message->type == atom("WM_PROTOCOLS") &&
           message->data.data32[0] == atom("_NET_WM_PING") && message->data.data32[1] == stamp &&
           message->data.data32[2] == window;
}

bool answersPing(xcb_window_t window)
{
    std::optional<std::vector<std::uint32_t>> protocols = cardinals(window, "WM_PROTOCOLS");
    xcb_atom_t ping = atom("_NET_WM_PING");
    return protocols && ping != XCB_NONE && std::find(protocols->begin(), protocols->end(), ping) != protocols->end();
}

// The focused client as the last lookup found it: the input focus window the lookup started
// from, the client window holding it, whether that client takes part in the protocol, the
// process of one that does not (0 when unknown), and what this connection listens for on the
// root window (only this connection changes that).
struct FocusedClient {
    xcb_window_t focus = XCB_NONE;
    std::optional<xcb_window_t> client;
    bool answers = false;
    int pid = 0;
    std::uint32_t rootEventMask = 0;
};

std::optional<FocusedClient> found;

// The process of a client window, when it runs on this machine: a _NET_WM_PID set by a client
// of another machine names a process there. 0 when unknown.
int localProcessOf(xcb_window_t window)
{
    xcb_get_property_cookie_t pidCookie = askProperty(window, atom("_NET_WM_PID"));
    xcb_get_property_cookie_t machineCookie = askProperty(window, atom("WM_CLIENT_MACHINE"));
    std::optional<std::int32_t> pid = windowPidOf(propertyAnswer(pidCookie));
    PropertyAnswer machine = propertyAnswer(machineCookie);
    utsname host{};
    if (!pid || *pid <= 0 || !machine.value || uname(&host) != 0 || machine.value->bytes != host.nodename)
        return 0;
    return *pid;
}

// Looks the focused client up anew: a few round trips.
void lookUp(xcb_connection_t* connection, std::optional<xcb_window_t> focus)
{
    FocusedClient client;
    client.focus = focus.value_or(XCB_NONE);
    client.client = focus ? clientWindowOf(*focus) : std::nullopt;
    client.answers = client.client && answersPing(*client.client);
    client.pid = client.client && !client.answers ? localProcessOf(*client.client) : 0;
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, rootWindow()), nullptr);
    client.rootEventMask = attributes ? attributes->your_event_mask : 0u;
    std::free(attributes);
    found = client;
}

std::optional<ClientQuestion> ask(xcb_connection_t* connection, const FocusedClient& client)
{
    if (!client.client || !client.answers)
        return std::nullopt;
    // The client sends its answer to the root window, to those that listen for its children's
    // changes (GTK) or for its own (Qt); this listening starts before the question goes out.
    ClientQuestion question{*client.client, ++lastStamp, client.rootEventMask};
    std::uint32_t listen = question.rootEventMask | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, rootWindow(), XCB_CW_EVENT_MASK, &listen);
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = question.window;
    message.type = atom("WM_PROTOCOLS");
    message.data.data32[0] = atom("_NET_WM_PING");
    message.data.data32[1] = question.stamp;
    message.data.data32[2] = question.window;
    xcb_send_event(connection, 0, question.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
    xcb_flush(connection);
    return question;
}

} // namespace

void findFocusedClient()
{
    if (xcb_connection_t* connection = displayConnection())
        lookUp(connection, inputFocusWindow());
}

std::optional<ClientQuestion> askFoundClient()
{
    xcb_connection_t* connection = displayConnection();
    if (!connection || !found)
        return askFocusedClient();
    return ask(connection, *found);
}

std::optional<ClientQuestion> askFocusedClient()
{
    if (!displayConnection())
        return std::nullopt;
    return askClientOfFocus(inputFocusWindow().value_or(XCB_NONE));
}

std::optional<ClientQuestion> askClientOfFocus(xcb_window_t focus)
{
    xcb_connection_t* connection = displayConnection();
    if (!connection)
        return std::nullopt;
    if (!found || found->focus != focus)
        lookUp(connection, focus == XCB_NONE ? std::nullopt : std::optional<xcb_window_t>(focus));
    return ask(connection, *found);
}

CatchUp awaitAnswer(const ClientQuestion& question, int limitMs)
{
    xcb_connection_t* connection = displayConnection();
    if (!connection)
        return CatchUp::noAnswer;
    // The client, not the server, is waited for here; whether the server still answers is
    // asked after each second of silence, under a limit of its own.
    ClientWaitScope clientWait;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    CatchUp result = CatchUp::noAnswer;
    while (result != CatchUp::answered) {
        xcb_generic_event_t* event = pollEvent();
        if (event) {
            if (isAnswer(event, question.window, question.stamp))
                result = CatchUp::answered;
            std::free(event);
            continue;
        }
        if (displayBroken())
            break;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            break;
        pollfd fd{xcb_get_file_descriptor(connection), POLLIN, 0};
        if (poll(&fd, 1, static_cast<int>(std::min<long long>(left, 1000)) + 1) == 0 && !syncDisplay())
            break;
    }
    xcb_change_window_attributes(connection, rootWindow(), XCB_CW_EVENT_MASK, &question.rootEventMask);
    return result;
}

CatchUp awaitFoundClientIdle(int limitMs, std::uint64_t asleepWaitUs)
{
    if (!found || found->answers || found->pid == 0 || !syncDisplay())
        return CatchUp::cannotTell;
    // The server has written the client everything sent before the round trip.
    ClientWaitScope clientWait;
    switch (linux_backend::awaitProcessIdle(found->pid, static_cast<std::uint64_t>(limitMs) * 1000, asleepWaitUs)) {
    case linux_backend::ProcessIdle::idle:
        return CatchUp::answered;
    case linux_backend::ProcessIdle::busy:
        return CatchUp::noAnswer;
    case linux_backend::ProcessIdle::unknown:
        break;
    }
    return CatchUp::cannotTell;
}

CatchUp waitForFocusedClient(int limitMs)
{
    std::optional<ClientQuestion> question = askFocusedClient();
    return question ? awaitAnswer(*question, limitMs) : CatchUp::cannotTell;
}

} // namespace platform::x11
