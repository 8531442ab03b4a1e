// Keyboard layouts are per thread on Windows: the current one is that of the foreground
// window's thread.
#include "platform/input_sources.h"

#include <windows.h>

#include <algorithm>

#include "platform/windows/foreground.h"
#include "platform/windows/key_positions.h"
#include "platform/windows/wide_text.h"

namespace platform {

struct KeyboardLayout {
    HKL layout = nullptr;
};

namespace {

// UCKeyTranslate's answer when the output does not fit the buffer.
constexpr std::int32_t OUTPUT_BUFFER_TOO_SMALL = -25340;
constexpr std::int32_t NO_KEY = -50;
constexpr std::size_t MAX_KEY_TEXT_UNITS = 4;
// ToUnicodeEx leaves the keyboard state of the kernel alone (Windows 10 1607 and later).
constexpr UINT LEAVE_KEYBOARD_STATE = 0x4;

// The KLID ("00000407") of a layout: that of the helper's thread once it has the layout.
std::optional<std::wstring> layoutId(HKL layout)
{
    const HKL own = GetKeyboardLayout(0);
    if (layout != own && !ActivateKeyboardLayout(layout, 0))
        return std::nullopt;
    wchar_t name[KL_NAMELENGTH] = {};
    const BOOL named = GetKeyboardLayoutNameW(name);
    if (layout != own)
        ActivateKeyboardLayout(own, 0);
    if (!named || name[0] == L'\0')
        return std::nullopt;
    return std::wstring(name);
}

// The "Layout Text" that Windows keeps for the KLID, if any.
std::optional<std::string> layoutText(const std::wstring& id)
{
    const std::wstring key = L"SYSTEM\\CurrentControlSet\\Control\\Keyboard Layouts\\" + id;
    wchar_t text[256] = {};
    DWORD size = sizeof text - sizeof(wchar_t);
    if (RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), L"Layout Text", RRF_RT_REG_SZ, nullptr, text, &size) != ERROR_SUCCESS ||
        text[0] == L'\0')
        return std::nullopt;
    return windows::utf8FromWide(text);
}

} // namespace

void releaseKeyboardLayout(KeyboardLayout* layout) { delete layout; }

KeyboardLayoutRef copyCurrentKeyboardLayout()
{
    const HKL layout = windows::foregroundLayout();
    if (!layout)
        return nullptr;
    return KeyboardLayoutRef(new KeyboardLayout{layout});
}

std::uint32_t keyboardType() { return static_cast<std::uint32_t>(GetKeyboardType(0)) & 0xFF; }

KeyTranslation translateKeyCode(const KeyboardLayout& layout, KeyCode key, std::uint32_t)
{
    const std::optional<windows::PcKey> pc = windows::pcKeyAt(key);
    if (!pc)
        return {NO_KEY, {}};
    const UINT scan = pc->scanCode | (pc->extended ? 0xE000u : 0u);
    const UINT virtualKey = MapVirtualKeyExW(scan, MAPVK_VSC_TO_VK_EX, layout.layout);
    if (virtualKey == 0)
        return {};
    // No modifier held: a keyboard state of all keys up.
    BYTE state[256] = {};
    wchar_t buffer[8] = {};
    int written = ToUnicodeEx(virtualKey, scan, state, buffer, 8, LEAVE_KEYBOARD_STATE, layout.layout);
    if (written < 0) {
        // A dead key: it wrote its spacing accent, which is what it types with dead keys off.
        // Older systems keep the dead key pending in spite of the flag: a space takes it out.
        written = 1;
        wchar_t flush[8] = {};
        ToUnicodeEx(VK_SPACE, MapVirtualKeyExW(VK_SPACE, MAPVK_VK_TO_VSC, layout.layout), state, flush, 8,
                    LEAVE_KEYBOARD_STATE, layout.layout);
    }
    if (written == 0)
        return {};
    if (static_cast<std::size_t>(written) > MAX_KEY_TEXT_UNITS)
        return {OUTPUT_BUFFER_TOO_SMALL, {}};
    KeyTranslation translation;
    for (int i = 0; i < written; ++i)
        translation.text.push_back(static_cast<char16_t>(buffer[i]));
    // Control characters are no text a key position types.
    if (translation.text.size() == 1 && translation.text[0] < 0x20)
        return {};
    return translation;
}

std::optional<std::string> currentInputSourceId()
{
    const std::optional<std::wstring> id = layoutId(windows::foregroundLayout());
    if (!id)
        return std::nullopt;
    std::string source = windows::utf8FromWide(*id);
    // The STATE line separates its fields by blanks: the name goes in with underscores.
    if (std::optional<std::string> text = layoutText(*id)) {
        std::replace(text->begin(), text->end(), ' ', '_');
        source += "(" + *text + ")";
    }
    return source;
}

// Typed text goes out as VK_PACKET key events (KEYEVENTF_UNICODE) that carry the characters
// themselves rather than key positions to translate, so typing is not refused for an input
// method here (not measured with a real one: Wine has none).
std::optional<std::string> currentInputMethodId() { return std::nullopt; }

} // namespace platform
