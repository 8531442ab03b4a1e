// Feeds arbitrary bytes to the decoder of COMPOUND_TEXT window titles, which other clients of
// the X server write, and checks that what it answers is clean UTF-8: well formed, with no
// control character but tab and line feed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include <utf8proc.h>

#include "platform/linux/x11/compound_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::optional<std::string> text = platform::linux_backend::compoundTextToUtf8(bytes);
    if (!text)
        return 0;
    const auto* units = reinterpret_cast<const utf8proc_uint8_t*>(text->data());
    for (std::size_t at = 0; at < text->size();) {
        utf8proc_int32_t c = -1;
        utf8proc_ssize_t length = utf8proc_iterate(units + at, static_cast<utf8proc_ssize_t>(text->size() - at), &c);
        if (length <= 0)
            std::abort();
        if ((c < 0x20 && c != '\t' && c != '\n') || (c >= 0x7F && c < 0xA0))
            std::abort();
        at += static_cast<std::size_t>(length);
    }
    return 0;
}
