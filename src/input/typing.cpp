#include "input/typing.h"

#include <algorithm>
#include <optional>
#include <span>
#include <string>

#include "input/chords.h"
#include "text/utf8.h"
#include "layout/input_state.h"
#include "platform/input_sources.h"
#include "platform/keyboard.h"
#include "platform/streams.h"

namespace korvane {
namespace {

// The most code units one event may carry.
constexpr std::size_t CHUNK_UNITS = 16;
// After each chunk, so that the target keeps up.
constexpr std::uint32_t CHUNK_PAUSE_US = 2000;

// Tells the halves of a surrogate pair apart.
bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// True when the two units are one character or one line break: a surrogate pair, which cut
// would type two broken halves, or CR LF, which cut would reach the backend as two line breaks.
bool belongTogether(char16_t first, char16_t second)
{
    return (isHighSurrogate(first) && isLowSurrogate(second)) || (first == u'\r' && second == u'\n');
}

// Answers how many units of the text from start go into one event: up to 16, one fewer when
// the 16th and the next belong together.
std::size_t chunkLength(std::u16string_view units, std::size_t start)
{
    std::size_t length = std::min(CHUNK_UNITS, units.size() - start);
    std::size_t end = start + length;
    if (length == CHUNK_UNITS && end < units.size() && belongTogether(units[end - 1], units[end]))
        --length;
    return length;
}

// Types one chunk as a key-down and key-up pair of key code 0 without modifier flags; 1 when an
// event cannot be created or delivered.
std::int32_t typeChunk(std::span<const char16_t> chunk)
{
    platform::KeyboardEventRef down = platform::createKeyboardEvent(0, true);
    if (!down)
        return 1;
    platform::KeyboardEventRef up = platform::createKeyboardEvent(0, false);
    if (!up)
        return 1;
    // A new event carries the modifiers held when it is made (a push-to-talk shortcut still
    // down, say); an application that reads its key code would then see Command+A, not text.
    platform::setEventFlags(*down, 0);
    platform::setEventFlags(*up, 0);
    platform::setEventUnicodeString(*down, chunk);
    platform::setEventUnicodeString(*up, chunk);
    bool delivered = platform::postEvent(*down);
    delivered = platform::postEvent(*up) && delivered;
    if (!delivered)
        return 1;
    platform::sleepMicroseconds(CHUNK_PAUSE_US);
    return 0;
}

// Types the whole text chunk by chunk; stops at the first chunk that cannot be made.
std::int32_t typeUnits(std::u16string_view units)
{
    if (units.empty())
        return 0;
    // An input method takes the events for keys to translate, whatever text they carry: romaji
    // would arrive as kana, pinyin as candidates. Switching the source around the text would
    // race the applications, which take the events later; the caller pastes instead.
    if (std::optional<std::string> inputMethod = platform::currentInputMethodId()) {
        platform::writeError("--type: the input method " + *inputMethod +
                             " is selected and would translate the typed keys; nothing was typed\n");
        return 1;
    }
    platform::announceUnicodeText(units);
    for (std::size_t start = 0; start < units.size();) {
        std::size_t length = chunkLength(units, start);
        if (typeChunk(std::span<const char16_t>(units.data() + start, length)) != 0)
            return 1;
        start += length;
    }
    return 0;
}

} // namespace

// Types the text as Unicode keyboard events; ends with the STATE line.
std::int32_t typeText(std::string_view text)
{
    std::int32_t status = mayPostEvents() ? typeUnits(utf8ToUtf16(text)) : notTrustedStatus();
    printInputState();
    return status;
}

} // namespace korvane
