#pragma once
// The current keyboard layout, lent for one call, and key translation on it.

#include <optional>
#include <string>
#include <type_traits>

#include "platform/input_sources.h"

namespace korvane {

using platform::KeyboardLayout;

// Runs body with the current layout and answers its result; nothing, without running the
// body, when no layout data is available. The layout is asked for anew on every call.
template <typename Body>
auto withCurrentLayout(Body&& body) -> std::optional<std::invoke_result_t<Body, const KeyboardLayout&>>
{
    platform::KeyboardLayoutRef layout = platform::copyCurrentKeyboardLayout();
    if (!layout)
        return std::nullopt;
    return body(static_cast<const KeyboardLayout&>(*layout));
}

// The text (UTF-8) that the key types with no modifier held; nothing when it types nothing.
std::optional<std::string> translateKey(const KeyboardLayout& layout, platform::KeyCode key);

} // namespace korvane
