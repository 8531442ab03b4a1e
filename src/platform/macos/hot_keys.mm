// Global hot keys through the Carbon event manager (HIToolbox), the AppKit application event
// loop that delivers them, and the standard-input and standard-output watcher threads
// (Foundation threads; the descriptors through read(2) and kqueue).
#include "platform/hot_keys.h"

#import <AppKit/AppKit.h>
#include <Carbon/Carbon.h>

#include <cerrno>
#include <sys/event.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/standard_output.h"
#include "platform/streams.h"

namespace platform {

static_assert(sizeof(EventHotKeyID) == 8);
static_assert(kEventClassKeyboard == 'keyb' && kEventHotKeyPressed == 5);
static_assert(kEventParamDirectObject == '----' && typeEventHotKeyID == 'hkid');
static_assert(NSApplicationActivationPolicyProhibited == 2);

// A hot-key press: the Carbon event, valid for the handler's call only.
struct HotKeyEvent {
    EventRef event = nullptr;
};

namespace {

// The program's handler. InstallEventHandler gets no user data (as specified), so the one
// installed handler is kept here; it is set once, on the main thread, before the event loop
// that reads it runs.
HotKeyHandler installedHandler = nullptr;

OSStatus onHotKeyPressed(EventHandlerCallRef, EventRef event, void*)
{
    if (installedHandler) {
        HotKeyEvent pressed{event};
        installedHandler(pressed);
    }
    return noErr;
}

// The least time between two wake-ups of the standard-output watch that did not find the
// reader gone, so that the watch can never spin.
constexpr useconds_t OUTPUT_WATCH_PAUSE_US = 50000;
// How long the end of input waits for a line that is being written, so that the run still ends
// well within 100 ms of the end of its input when the output pipe is full.
constexpr int LINE_SETTLE_MS = 20;

// Reads standard input to its end and discards it; the status to end the run with.
int waitForInputEnd()
{
    char buffer[4096];
    for (;;) {
        ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got == 0)
            break;
        if (got > 0 || errno == EINTR)
            continue;
        if (errno == EAGAIN) {
            // A non-blocking descriptor shared with the writer: wait for more (select, since
            // poll on macOS does not support devices such as terminals).
            fd_set readable;
            FD_ZERO(&readable);
            FD_SET(STDIN_FILENO, &readable);
            (void)::select(STDIN_FILENO + 1, &readable, nullptr, nullptr, nullptr);
            continue;
        }
        return 1; // no end of input can be seen on an input that cannot be read
    }
    // The main thread may be in the middle of an ordinary PRESSED line just now: its write
    // returns in a moment, and the run has then lost nothing. A line still stuck in a write to a
    // full pipe after that, like one that failed, did not reach the reader whole.
    for (int waited = 0; posix::standardOutputWriting() && waited < LINE_SETTLE_MS; ++waited)
        (void)::usleep(1000);
    // The writer marks a failure before it stops writing, so asking in this order cannot miss a
    // line that failed just now.
    return posix::standardOutputWriting() || standardOutputFailed() ? 1 : 0;
}

// Blocks until the reader of standard output has gone (a pipe it closed, or a socket that can
// send no more) and answers true; false at once when standard output is neither a pipe nor a
// socket, or cannot be watched.
bool waitForOutputGone()
{
    struct stat status;
    if (::fstat(STDOUT_FILENO, &status) != 0 || (!S_ISFIFO(status.st_mode) && !S_ISSOCK(status.st_mode)))
        return false;
    int queue = ::kqueue();
    if (queue < 0)
        return false;
    // The write filter of a pipe or socket sets EV_EOF when the reader disconnects. Cleared on
    // each delivery, it wakes only when the reader takes data or goes, not whenever there is room.
    struct kevent change;
    EV_SET(&change, STDOUT_FILENO, EVFILT_WRITE, EV_ADD | EV_CLEAR, 0, 0, nullptr);
    if (::kevent(queue, &change, 1, nullptr, 0, nullptr) < 0) {
        ::close(queue);
        return false;
    }
    for (;;) {
        struct kevent event;
        int got = ::kevent(queue, nullptr, 0, &event, 1, nullptr);
        if (got < 0 && errno != EINTR) {
            ::close(queue);
            return false;
        }
        if (got > 0 && (event.flags & EV_EOF) != 0)
            return true;
        (void)usleep(OUTPUT_WATCH_PAUSE_US);
    }
}

} // namespace

std::int32_t installHotKeyHandler(HotKeyHandler handler)
{
    installedHandler = handler;
    const EventTypeSpec pressed = {kEventClassKeyboard, kEventHotKeyPressed};
    OSStatus status = InstallEventHandler(GetApplicationEventTarget(), onHotKeyPressed, 1, &pressed, nullptr, nullptr);
    return static_cast<std::int32_t>(status);
}

std::int32_t registerHotKey(KeyCode key, std::uint32_t carbonModifiers, HotKeyId id)
{
    const EventHotKeyID hotKeyId = {id.signature, id.id};
    // The reference is not kept: the registration lives until the process ends.
    EventHotKeyRef registration = nullptr;
    OSStatus status = RegisterEventHotKey(key, carbonModifiers, hotKeyId, GetApplicationEventTarget(), 0, &registration);
    return static_cast<std::int32_t>(status);
}

HotKeyIdResult hotKeyEventId(const HotKeyEvent& event)
{
    EventHotKeyID hotKeyId = {0, 0};
    OSStatus status = GetEventParameter(event.event, kEventParamDirectObject, typeEventHotKeyID, nullptr,
                                        sizeof hotKeyId, nullptr, &hotKeyId);
    HotKeyIdResult result;
    result.status = static_cast<std::int32_t>(status);
    result.id = HotKeyId{hotKeyId.signature, hotKeyId.id};
    return result;
}

void startInputEndWatcher()
{
    // Each watcher ends the process with _exit: the main thread is inside the AppKit loop, and
    // exit would run exit handlers and destructors under it. Lines are written out as they are
    // printed, so nothing waits in a buffer, and nothing here may wait on standard output,
    // whose pipe may be full: the process ends at once. Hot keys go with the process.
    [NSThread detachNewThreadWithBlock:^{
        ::_exit(waitForInputEnd());
    }];
    [NSThread detachNewThreadWithBlock:^{
        if (waitForOutputGone())
            ::_exit(1);
    }];
}

void setActivationPolicyProhibited()
{
    (void)[[NSApplication sharedApplication] setActivationPolicy:NSApplicationActivationPolicyProhibited];
}

void runApplicationEventLoop()
{
    @autoreleasepool {
        [[NSApplication sharedApplication] run];
    }
}

void stopApplicationEventLoop()
{
    @autoreleasepool {
        NSApplication* application = [NSApplication sharedApplication];
        [application stop:nil];
        // stop: is looked at only after the loop has handled an event, and a hot-key press
        // reaches the handler through the Carbon event manager, so post one to wake the loop.
        NSEvent* wake = [NSEvent otherEventWithType:NSEventTypeApplicationDefined
                                           location:NSZeroPoint
                                      modifierFlags:0
                                          timestamp:0
                                       windowNumber:0
                                            context:nil
                                            subtype:0
                                              data1:0
                                              data2:0];
        [application postEvent:wake atStart:YES];
    }
}

} // namespace platform
