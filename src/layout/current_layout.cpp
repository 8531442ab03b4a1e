#include "layout/current_layout.h"

#include "text/utf8.h"

namespace korvane {

std::optional<std::string> translateKey(const KeyboardLayout& layout, platform::KeyCode key)
{
    // The keyboard type is read on every call: another keyboard may have been plugged in.
    platform::KeyTranslation translation = platform::translateKeyCode(layout, key, platform::keyboardType());
    if (translation.status != 0 || translation.text.empty())
        return std::nullopt;
    if (translation.text.size() > 4)
        translation.text.resize(4);
    return utf16ToUtf8(translation.text);
}

} // namespace korvane
