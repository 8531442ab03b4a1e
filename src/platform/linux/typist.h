#pragma once
// One typist for the ways whose keymap the helper cannot change (mutter's remote desktop, KWin's
// fake input, a kernel keyboard): it plans a text's keys whole before the first goes out, so
// that a text with a character that no key types is refused whole; paces the pieces by what the
// compositor's clients have taken; lets a client handle the keys before a dead key's character
// (Qt hands a composed character on ahead of plain keys it still has queued); holds a chord's
// keys from its key-down to its key-up; and lets go of whatever it holds when anything fails. A
// way gives only how its keys go out.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/linux/key_strokes.h"
#include "platform/linux/window_system_calls.h"

namespace platform::linux_backend {

struct KeySender {
    // Makes ready what sending needs (a session, a device): nothing when it is, else the line
    // that says why not (empty once said). Null: always ready.
    std::optional<std::string> (*begin)();
    // The keymap the compositor reads the keys in, and the group in effect.
    std::optional<CurrentKeymap> (*keymap)();
    // Sends the keys in order; false when they could not go out.
    bool (*send)(std::span<const KeyAction> actions);
    // Waits until the compositor has handled what was sent; false when it could not be reached.
    bool (*flush)();
    // The connection to the compositor whose clients get the keys, for their intake; -1: none.
    int (*compositorFd)();
    // Said when a character has no key: a format with %04X for its code point.
    const char* untypableLine;
    // Said when the keymap cannot be read; may be empty.
    const char* noKeymapLine;
    // Said when keys could not go out or the compositor did not take them.
    const char* sendFailedLine;
    // After the client has handled the keys before a dead key's character: a compositor that
    // hands keys on at its next frame needs a moment more.
    std::uint32_t composedPauseUs;
    // The compositor hands keys on to the client as it handles them (KWin, the kernel's
    // devices): how often the client has run may be noted before the keys ahead of a dead key's
    // character go out, in one batch. One that hands them on later (mutter, at its next frame)
    // has it noted right before the last character ahead, which then goes out on its own.
    bool handsKeysOnAtOnce;
};

KeyOutcome typistBeginText(const KeySender& keys, std::u32string_view text);
KeyOutcome typistTypeText(const KeySender& keys, std::size_t end);
KeyOutcome typistChordDown(const KeySender& keys, const Chord& chord);
KeyOutcome typistChordUp(const KeySender& keys, const Chord& chord);
KeyOutcome typistModifierKey(const KeySender& keys, ModifierKeys modifier, bool down);

// The keyboard calls of a way whose keys the typist sends.
template <const KeySender& keys>
constexpr KeyboardCalls typistKeyboard(bool (*trusted)(), bool (*offered)(), ModifierKeys (*heldModifiers)(),
                                       bool (*lost)())
{
    return KeyboardCalls{
        trusted,
        offered,
        [](std::u32string_view text) { return typistBeginText(keys, text); },
        [](std::size_t end) { return typistTypeText(keys, end); },
        [](const Chord& chord) { return typistChordDown(keys, chord); },
        [](const Chord& chord) { return typistChordUp(keys, chord); },
        [](ModifierKeys modifier, bool down) { return typistModifierKey(keys, modifier, down); },
        heldModifiers,
        lost,
    };
}

} // namespace platform::linux_backend
