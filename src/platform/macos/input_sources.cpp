// Text input sources (HIToolbox's TIS functions), the keyboard type (LMGetKbdType) and key
// translation (CarbonCore's UCKeyTranslate).
#include "platform/input_sources.h"

#include <Carbon/Carbon.h>

#include <algorithm>

#include "platform/macos/core_foundation.h"
#include "platform/macos/keyboard_layout.h"
#include "platform/macos/run_loop.h"

namespace platform {

static_assert(sizeof(UniChar) == sizeof(char16_t));
static_assert(kUCKeyActionDown == 0 && kUCKeyTranslateNoDeadKeysMask == 1);

namespace {

// The layout's key data, held with its source; empty when the source has none.
KeyboardLayoutRef keyboardLayoutOf(macos::CFOwned<TISInputSourceRef> source)
{
    if (!source)
        return nullptr;
    CFTypeRef property = TISGetInputSourceProperty(source.get(), kTISPropertyUnicodeKeyLayoutData);
    if (!property || CFGetTypeID(property) != CFDataGetTypeID())
        return nullptr;
    macos::CFOwned<CFDataRef> data = macos::retainCF(static_cast<CFDataRef>(property));
    const UInt8* bytes = CFDataGetBytePtr(data.get());
    if (!bytes || CFDataGetLength(data.get()) <= 0)
        return nullptr;
    return KeyboardLayoutRef(new KeyboardLayout{std::move(source), std::move(data),
                                                reinterpret_cast<const UCKeyboardLayout*>(bytes)});
}

// A text property of an input source; nothing when it is missing or not a text.
std::optional<std::string> textProperty(TISInputSourceRef source, CFStringRef key)
{
    CFTypeRef property = TISGetInputSourceProperty(source, key);
    if (!property || CFGetTypeID(property) != CFStringGetTypeID())
        return std::nullopt;
    return macos::textFromCFString(static_cast<CFStringRef>(property));
}

} // namespace

void releaseKeyboardLayout(KeyboardLayout* layout) { delete layout; }

KeyboardLayoutRef copyCurrentKeyboardLayout()
{
    // The services learn of another layout chosen only when the main run loop turns.
    macos::handlePendingMainRunLoopSources();
    return keyboardLayoutOf(macos::adoptCF(TISCopyCurrentKeyboardLayoutInputSource()));
}

std::uint32_t keyboardType() { return static_cast<std::uint32_t>(LMGetKbdType()); }

KeyTranslation translateKeyCode(const KeyboardLayout& layout, KeyCode key, std::uint32_t keyboardType)
{
    return macos::translateKeyWithModifiers(layout, key, 0, keyboardType);
}

std::optional<std::string> currentInputSourceId()
{
    macos::handlePendingMainRunLoopSources();
    macos::CFOwned<TISInputSourceRef> source = macos::adoptCF(TISCopyCurrentKeyboardInputSource());
    if (!source)
        return std::nullopt;
    return textProperty(source.get(), kTISPropertyInputSourceID);
}

// With an input method or one of its modes selected, key events go through it: it translates
// their key codes (with the ASCII-capable layout used last) into text of its own, and the
// frameworks may ignore an event's Unicode string. Only a keyboard layout takes the string.
std::optional<std::string> currentInputMethodId()
{
    macos::handlePendingMainRunLoopSources();
    macos::CFOwned<TISInputSourceRef> source = macos::adoptCF(TISCopyCurrentKeyboardInputSource());
    if (!source)
        return std::nullopt;
    CFTypeRef type = TISGetInputSourceProperty(source.get(), kTISPropertyInputSourceType);
    if (!type || CFGetTypeID(type) != CFStringGetTypeID() ||
        CFEqual(type, kTISTypeKeyboardLayout))
        return std::nullopt;
    std::optional<std::string> id = textProperty(source.get(), kTISPropertyInputSourceID);
    return id ? *id : macos::textFromCFString(static_cast<CFStringRef>(type));
}

} // namespace platform

namespace platform::macos {

KeyboardLayoutRef copyAsciiCapableKeyboardLayout()
{
    handlePendingMainRunLoopSources();
    return keyboardLayoutOf(adoptCF(TISCopyCurrentASCIICapableKeyboardLayoutInputSource()));
}

KeyTranslation translateKeyWithModifiers(const KeyboardLayout& layout, KeyCode key, UInt32 modifierKeyState,
                                         std::uint32_t keyboardType)
{
    constexpr UniCharCount MAX_LENGTH = 4;
    UniChar buffer[MAX_LENGTH] = {};
    UInt32 deadKeyState = 0;
    UniCharCount actualLength = 0;
    OSStatus status = UCKeyTranslate(layout.bytes, key, kUCKeyActionDown, modifierKeyState, keyboardType,
                                     kUCKeyTranslateNoDeadKeysMask, &deadKeyState, MAX_LENGTH, &actualLength, buffer);
    KeyTranslation translation;
    translation.status = static_cast<std::int32_t>(status);
    if (status == noErr) {
        std::size_t count = std::min<std::size_t>(actualLength, MAX_LENGTH);
        translation.text.assign(buffer, buffer + count);
    }
    return translation;
}

} // namespace platform::macos
