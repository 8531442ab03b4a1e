/*
 * Keeps the single in-memory World and turns its timeline into text lines. An Entry goes through
 * render(), which starts with the virtual time and adds the fields of its kind. Texts pass through
 * appendEscaped(), so that an entry stays on one line, and a posted UTF-16 string is converted by
 * utf8() before that. Both renderTimeline() forms keep the recorded order and leave the timeline
 * unchanged. Nothing here locks the World, so it must not be changed from several threads at once.
 */
#include "platform/sim/world.h"

#include <cstdio>

#include "text/utf8.h"

namespace sim {
namespace {

World& storage()
{
    static World state;
    return state;
}

void appendEscaped(std::string& out, std::string_view text)
{
    for (char c : text) {
        // A plain char may be signed: 0xC3, the first byte of a UTF-8 é, would then be negative
        // and pass for a control character. As unsigned it is copied unchanged.
        unsigned char byte = static_cast<unsigned char>(c);
        if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\\')
            out += "\\\\";
        else if (byte < 0x20 || byte == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", byte);
            out += hex;
        } else
            out.push_back(c);
    }
}

std::string utf8(const std::u16string& units)
{
    std::string out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t c = units[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            // For 0xD83D 0xDE00 this is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600; the extra step
            // of i skips the low half just used.
            c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            // A lone half of a surrogate pair is shown as such, so that a split pair is visible.
            char hex[16];
            std::snprintf(hex, sizeof hex, "\\u%04X", static_cast<unsigned>(c));
            out += hex;
            continue;
        }
        korvane::appendUtf8(out, c);
    }
    return out;
}

std::string render(const Entry& entry)
{
    std::string line = std::to_string(entry.atUs);
    switch (entry.kind) {
    case EntryKind::out:
        line += " out ";
        appendEscaped(line, entry.text);
        break;
    case EntryKind::lost:
        line += " lost ";
        appendEscaped(line, entry.text);
        break;
    case EntryKind::err:
        line += " err ";
        appendEscaped(line, entry.text);
        break;
    case EntryKind::pause:
        line += " sleep " + std::to_string(entry.durationUs);
        break;
    case EntryKind::post: {
        char flags[32];
        std::snprintf(flags, sizeof flags, "0x%llX", static_cast<unsigned long long>(entry.flags));
        line += " post " + std::to_string(entry.key) + (entry.keyDown ? " down" : " up") + " flags=" + flags;
        if (entry.unicode) {
            line += " text=";
            appendEscaped(line, utf8(*entry.unicode));
        }
        break;
    }
    }
    return line;
}

} // namespace

World& world() { return storage(); }

// Assigns in place, so a reference from world() stays good, but pointers and iterators into its
// containers do not. The system-wide element is back at index 0, so the next addElement() answers
// 1.
void reset() { storage() = World{}; }

std::size_t addElement(Element element)
{
    // Appending keeps earlier indexes valid, but it may move the elements, so references to them
    // must not be held across this call.
    storage().elements.push_back(std::move(element));
    return storage().elements.size() - 1;
}

// Replaces what the listed keys had and leaves other keys alone, so a test's own translation for a
// listed key has to be set afterwards.
void useUsLayout()
{
    static const std::pair<KeyCode, const char16_t*> US[] = {
        {0, u"a"}, {11, u"b"}, {8, u"c"}, {2, u"d"}, {14, u"e"}, {3, u"f"}, {5, u"g"}, {4, u"h"},
        {34, u"i"}, {38, u"j"}, {40, u"k"}, {37, u"l"}, {46, u"m"}, {45, u"n"}, {31, u"o"},
        {35, u"p"}, {12, u"q"}, {15, u"r"}, {1, u"s"}, {17, u"t"}, {32, u"u"}, {9, u"v"},
        {13, u"w"}, {7, u"x"}, {16, u"y"}, {6, u"z"}, {29, u"0"}, {18, u"1"}, {19, u"2"},
        {20, u"3"}, {21, u"4"}, {23, u"5"}, {22, u"6"}, {26, u"7"}, {28, u"8"}, {25, u"9"},
        {50, u"`"}, {27, u"-"}, {24, u"="}, {33, u"["}, {30, u"]"}, {42, u"\\"}, {41, u";"},
        {39, u"'"}, {43, u","}, {47, u"."}, {44, u"/"}, {49, u" "}, {48, u"\t"}, {36, u"\r"},
        {10, u"\u00A7"},
    };
    for (const auto& [key, text] : US)
        storage().translations[key] = platform::KeyTranslation{0, text};
}

std::vector<std::string> renderTimeline()
{
    std::vector<std::string> lines;
    for (const Entry& entry : storage().timeline)
        lines.push_back(render(entry));
    return lines;
}

std::vector<std::string> renderTimeline(EntryKind kind)
{
    std::vector<std::string> lines;
    for (const Entry& entry : storage().timeline)
        if (entry.kind == kind)
            lines.push_back(render(entry));
    return lines;
}

} // namespace sim
