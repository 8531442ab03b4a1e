// Global hot keys through the Carbon event manager (HIToolbox), the AppKit application event
// loop that delivers them, and the standard-input watcher thread (Foundation).
#include "platform/hot_keys.h"

#import <AppKit/AppKit.h>
#include <Carbon/Carbon.h>

#include <cstdlib>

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
    [NSThread detachNewThreadWithBlock:^{
        @autoreleasepool {
            // A read error (standard input closed or unreadable) ends the wait just as end of
            // file does, instead of an uncaught exception aborting the process.
            @try {
                (void)[[NSFileHandle fileHandleWithStandardInput] readDataToEndOfFile];
            } @catch (NSException*) {
            }
        }
        std::exit(0);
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

} // namespace platform
