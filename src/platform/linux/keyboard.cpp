// Keyboard events, turned into the Linux terms of the way that posts them. A typing run comes
// as its whole text, then pieces of it: the text is decoded and its line breaks folded here,
// once, and the way is told how far each piece goes. Key codes and event flags become X
// keycodes and modifier keys here, and nowhere below; what a way answers becomes the seam's
// true or false here, with its reason written once.
#include "platform/keyboard.h"

#include <array>
#include <string>

#include "platform/linux/key_positions.h"
#include "platform/linux/typed_characters.h"
#include "platform/linux/window_system_calls.h"
#include "platform/streams.h"

namespace platform {
namespace {

using linux_backend::KeyOutcome;
using linux_backend::KeyResult;
using linux_backend::ModifierKeys;

const linux_backend::KeyboardCalls& calls() { return *linux_backend::windowSystemCalls().keyboard; }

// The announced text and how far its pieces have come.
struct TextRun {
    bool active = false;
    std::u16string units;
    linux_backend::TypedText text;
    std::size_t unitsPosted = 0;
    std::size_t charactersDue = 0;
    // Why the text cannot be typed, kept for its pieces after the first.
    KeyOutcome failure;
};

// What a piece that came without a text announced leaves to the next such piece: the first half
// of a surrogate pair, and a carriage return that a line feed may complete.
struct LoosePieces {
    char16_t highSurrogate = 0;
    bool endedInCarriageReturn = false;
};

TextRun run;
LoosePieces loose;

// The positions of the modifier keys that spaced chords hold now.
constexpr std::array<KeyCode, 4> MODIFIER_POSITIONS{55, 56, 58, 59};
std::array<bool, MODIFIER_POSITIONS.size()> positionsHeld{};

bool reported(const KeyOutcome& outcome)
{
    if (!outcome.reason.empty())
        writeError(outcome.reason);
    return outcome.result == KeyResult::done;
}

ModifierKeys modifierKeysOf(CGEventFlags flags)
{
    ModifierKeys keys = 0;
    if (flags & (kCGEventFlagMaskCommand | kCGEventFlagMaskControl))
        keys |= linux_backend::MODIFIER_CONTROL;
    if (flags & kCGEventFlagMaskAlternate)
        keys |= linux_backend::MODIFIER_ALT;
    if (flags & kCGEventFlagMaskShift)
        keys |= linux_backend::MODIFIER_SHIFT;
    return keys;
}

// Held modifier keys as event flags: Control is Command and Control.
CGEventFlags flagsOfHeld(ModifierKeys held)
{
    CGEventFlags flags = 0;
    if (held & linux_backend::MODIFIER_CONTROL)
        flags |= kCGEventFlagMaskCommand | kCGEventFlagMaskControl;
    if (held & linux_backend::MODIFIER_SHIFT)
        flags |= kCGEventFlagMaskShift;
    if (held & linux_backend::MODIFIER_ALT)
        flags |= kCGEventFlagMaskAlternate;
    if (held & linux_backend::MODIFIER_CAPS_LOCK)
        flags |= kCGEventFlagMaskAlphaShift;
    return flags;
}

// The way's failure for the text, said once: the pieces after stay refused without a word.
bool failText(KeyOutcome outcome)
{
    run.failure = {outcome.result, ""};
    return reported(outcome);
}

// A piece that continues no announced text: typed as a text of its own, joined with what the
// piece before left over.
bool postLoosePiece(std::u16string_view piece)
{
    std::u16string units;
    if (loose.highSurrogate != 0)
        units.push_back(loose.highSurrogate);
    units.append(piece);
    loose.highSurrogate = 0;
    if (!units.empty() && units.back() >= 0xD800 && units.back() < 0xDC00) {
        loose.highSurrogate = units.back();
        units.pop_back();
    }
    const bool lineFeedOfPair = loose.endedInCarriageReturn && !units.empty() && units.front() == u'\n';
    loose.endedInCarriageReturn = !units.empty() && units.back() == u'\r';
    const linux_backend::TypedText text =
        linux_backend::typedText(std::u16string_view(units).substr(lineFeedOfPair ? 1 : 0));
    KeyOutcome outcome = calls().beginText(text.characters);
    if (outcome.result == KeyResult::done)
        outcome = calls().typeText(text.characters.size());
    return reported(outcome);
}

bool postText(std::u16string_view piece)
{
    const std::u16string_view rest = std::u16string_view(run.units).substr(run.unitsPosted);
    if (!run.active || !rest.starts_with(piece)) {
        run.active = false;
        return postLoosePiece(piece);
    }
    run.unitsPosted += piece.size();
    if (run.unitsPosted == run.units.size())
        run.active = false;
    if (run.failure.result != KeyResult::done)
        return failText(run.failure);
    while (run.charactersDue < run.text.unitEnds.size() && run.text.unitEnds[run.charactersDue] <= run.unitsPosted)
        ++run.charactersDue;
    const KeyOutcome outcome = calls().typeText(run.charactersDue);
    return outcome.result == KeyResult::done || failText(outcome);
}

// A modifier key of a spaced chord: the way hears only when the first position that holds it
// goes down and the last goes up (Command and Control are one key).
bool postModifier(KeyCode position, bool down)
{
    const ModifierKeys key = modifierKeysOf(linux_backend::modifierFlagAt(position));
    auto heldBy = [&] {
        bool held = false;
        for (std::size_t i = 0; i < MODIFIER_POSITIONS.size(); ++i)
            held = held || (positionsHeld[i] && modifierKeysOf(linux_backend::modifierFlagAt(MODIFIER_POSITIONS[i])) == key);
        return held;
    };
    std::size_t slot = 0;
    while (MODIFIER_POSITIONS[slot] != position)
        ++slot;
    if (positionsHeld[slot] == down)
        return !calls().lost();
    const bool wasHeld = heldBy();
    positionsHeld[slot] = down;
    if (wasHeld == heldBy())
        return !calls().lost();
    return reported(calls().modifierKey(key, down));
}

} // namespace

void releaseKeyboardEvent(KeyboardEvent* event) { delete event; }

bool isProcessTrusted() { return calls().trusted(); }

bool preflightPostEventAccess() { return calls().offered(); }

KeyboardEventRef createKeyboardEvent(KeyCode key, bool keyDown)
{
    if (!calls().offered())
        return nullptr;
    return KeyboardEventRef(new KeyboardEvent{key, keyDown, 0, false, {}});
}

void setEventFlags(KeyboardEvent& event, CGEventFlags flags) { event.flags = flags; }

void setEventUnicodeString(KeyboardEvent& event, std::span<const char16_t> units)
{
    event.hasText = true;
    event.text.assign(units.begin(), units.end());
}

bool postEvent(KeyboardEvent& event)
{
    if (event.hasText)
        // A piece types at its key-down event; its key-up has nothing left to do.
        return event.keyDown ? postText(event.text) : !calls().lost();
    if (linux_backend::isModifierPosition(event.key))
        return postModifier(event.key, event.keyDown);
    const linux_backend::Chord chord{modifierKeysOf(event.flags), linux_backend::xKeycodeForKey(event.key),
                                     linux_backend::usLetterAt(event.key).value_or(0)};
    // A position with no key here presses nothing.
    if (chord.key == 0)
        return !calls().lost();
    return reported(event.keyDown ? calls().chordDown(chord) : calls().chordUp(chord));
}

void announceUnicodeText(std::u16string_view units)
{
    run = TextRun{true, std::u16string(units), linux_backend::typedText(units), 0, 0, {}};
    loose = {};
    const KeyOutcome outcome = calls().beginText(run.text.characters);
    if (outcome.result != KeyResult::done)
        run.failure = outcome;
}

CGEventFlags eventSourceFlagsState(CGEventSourceStateID) { return flagsOfHeld(linux_backend::heldModifierKeys()); }

bool keyboardStateLost() { return calls().lost(); }

} // namespace platform
