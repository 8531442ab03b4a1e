#pragma once
// What the macOS backend's files share: an owning handle for CoreFoundation objects, text
// conversions between UTF-16, UTF-8 and CFString, and the conversion of loose CF answers into
// platform::Value. Backend-private; portable code never includes it.

#include <CoreFoundation/CoreFoundation.h>

#include <string>
#include <string_view>
#include <utility>

#include "platform/value.h"

namespace platform::macos {

// Owns one reference from a Create or Copy call (or one taken with CFRetain) and releases it
// exactly once. Ref is any CF-compatible pointer type (CFArrayRef, AXUIElementRef,
// TISInputSourceRef, CGEventRef, ...).
template <typename Ref>
struct CFOwned {
    Ref ref = nullptr;

    CFOwned() noexcept = default;
    explicit CFOwned(Ref owned) noexcept : ref(owned) {}
    CFOwned(CFOwned&& other) noexcept : ref(std::exchange(other.ref, nullptr)) {}
    CFOwned& operator=(CFOwned&& other) noexcept
    {
        if (this != &other) {
            reset();
            ref = std::exchange(other.ref, nullptr);
        }
        return *this;
    }
    CFOwned(const CFOwned&) = delete;
    CFOwned& operator=(const CFOwned&) = delete;
    ~CFOwned() { reset(); }

    void reset() noexcept
    {
        if (ref)
            CFRelease(ref);
        ref = nullptr;
    }
    Ref get() const noexcept { return ref; }
    explicit operator bool() const noexcept { return ref != nullptr; }
};

template <typename Ref>
CFOwned<Ref> adoptCF(Ref owned) noexcept
{
    return CFOwned<Ref>(owned);
}

// Takes a reference of its own on an object that the caller does not own (a Get answer).
template <typename Ref>
CFOwned<Ref> retainCF(Ref borrowed) noexcept
{
    if (borrowed)
        CFRetain(borrowed);
    return CFOwned<Ref>(borrowed);
}

// UTF-16 code units to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string utf8FromUtf16(const UniChar* units, std::size_t count);
// The text of a CFString as UTF-8 (unpaired surrogates as U+FFFD); empty for null.
std::string textFromCFString(CFStringRef string);
// A new CFString holding exactly these UTF-16 code units (no byte-order mark is dropped).
CFOwned<CFStringRef> createCFString(const UniChar* units, std::size_t count);
// A new CFString from a NUL-terminated UTF-8 name such as "AXTitle"; null if ill-formed.
CFOwned<CFStringRef> createCFString(const char* name);

// Converts a CF property-list-like answer: CFNumber to an integer when it is exactly a
// 64-bit signed integer, else a real; CFString to text; CFArray to Array; CFDictionary to
// Dictionary with every key converted as a value of its own kind; anything else to Other.
Value valueFromCF(CFTypeRef object);

} // namespace platform::macos
