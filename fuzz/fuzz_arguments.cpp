// Feeds arbitrary text to the number grammar, accelerator normalising, chord-sequence steps and
// the UTF-8 repair of outside text, and checks the invariants that callers rely on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "text/numbers.h"
#include "keys/accelerators.h"
#include "text/utf8.h"

namespace {

constexpr korvane::CGEventFlags ACCELERATOR_FLAGS = platform::kCGEventFlagMaskCommand | platform::kCGEventFlagMaskControl |
                                                    platform::kCGEventFlagMaskAlternate | platform::kCGEventFlagMaskShift;

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);

    std::optional<std::uint16_t> port = korvane::parsePort(text);
    std::optional<std::int64_t> window = korvane::parseWindowNumber(text);
    std::optional<std::uint32_t> count = korvane::parseUnsigned32(text);
    // Every number that fits a narrower type also parses as the wider ones, with the same value.
    if (port) {
        check(count && *count == *port);
        check(window && (*window == *port || (*port == 0 && *window == 0)));
    }
    if (count)
        check(window && *window == static_cast<std::int64_t>(*count));

    korvane::CGEventFlags flags = korvane::requiredFlags(text);
    check((flags & ~ACCELERATOR_FLAGS) == 0);
    std::uint32_t carbon = korvane::carbonModifiers(text);
    check((carbon & ~std::uint32_t{0x1B00}) == 0);
    check((carbon == 0) == (flags == 0));
    std::optional<korvane::KeyCode> key = korvane::mainKeyCode(text);
    if (key)
        check(*key <= 126);

    std::optional<korvane::ShortcutStep> step = korvane::parseShortcutStep(text);
    if (step && std::holds_alternative<korvane::Chord>(*step)) {
        const auto& chord = std::get<korvane::Chord>(*step);
        check(key && chord.key == *key && chord.flags == flags);
    }
    if (step && std::holds_alternative<korvane::Sleep>(*step))
        check(text.starts_with("sleep:") && std::get<korvane::Sleep>(*step).milliseconds == korvane::parseUnsigned32(text.substr(6)));

    // Repaired text is well-formed, and only ill-formed text changes.
    const std::string repaired = korvane::repairUtf8(text);
    check(korvane::isValidUtf8(repaired));
    check((repaired == text) == korvane::isValidUtf8(text));
    return 0;
}
