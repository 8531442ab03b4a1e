/*
 * Joins a tag and a value into one output line, after turning each line break in the value into a
 * space. The tag goes out as given; only the value is filtered.
 */
#include "text/output.h"

#include "platform/streams.h"

namespace korvane {

std::string lineSafe(std::string_view value)
{
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        // Where char is signed, bytes from 0x80 up would be negative and never equal 0xC2 or 0xE2.
        unsigned char byte = static_cast<unsigned char>(value[i]);
        if (byte == '\n' || byte == '\r' || byte == '\v' || byte == '\f' || (byte >= 0x1C && byte <= 0x1E)) {
            out.push_back(' ');
        } else if (byte == 0xC2 && i + 1 < value.size() && static_cast<unsigned char>(value[i + 1]) == 0x85) {
            out.push_back(' '); // U+0085
            ++i;
        } else if (byte == 0xE2 && i + 2 < value.size() && static_cast<unsigned char>(value[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(value[i + 2]) == 0xA8 || static_cast<unsigned char>(value[i + 2]) == 0xA9)) {
            out.push_back(' '); // U+2028, U+2029
            // With the loop's own step this passes all three bytes, which leave one space.
            i += 2;
        } else {
            out.push_back(value[i]);
        }
    }
    return out;
}

bool printTagged(std::string_view tag, std::string_view value)
{
    std::string line(tag);
    line += lineSafe(value);
    return platform::printLine(line);
}

} // namespace korvane
