#include "platform/linux/x11/compound_text.h"

#include <cstdint>
#include <iconv.h>
#include <utf8proc.h>

namespace platform::x11 {
namespace {

// The size of a graphic set, as its designation names it.
enum class SetKind { chars94, chars96, chars94x94 };

struct CharacterSet {
    SetKind kind;
    char final;           // the final byte of its designation (the ECMA registry's)
    const char* encoding; // a glibc iconv encoding holding the set's codes; nullptr: ASCII
    bool highForm;        // the encoding holds the codes with the high bit set (their GR form)
    char prefix = 0;      // a byte that the encoding puts before each code
};

// The sets that COMPOUND_TEXT approves, each read through an encoding in which its codes stand
// for themselves: glibc iconv carries the tables, so no table is kept here.
constexpr CharacterSet CHARACTER_SETS[] = {
    {SetKind::chars94, 'B', nullptr, false},
    {SetKind::chars94, 'J', "JIS_C6220-1969-RO", false}, // JIS X 0201 Roman: yen sign and overline
    {SetKind::chars94, 'I', "EUC-JP", true, '\x8E'},     // JIS X 0201 Katakana: EUC-JP's SS2 codes
    {SetKind::chars96, 'A', "ISO-8859-1", true},
    {SetKind::chars96, 'B', "ISO-8859-2", true},
    {SetKind::chars96, 'C', "ISO-8859-3", true},
    {SetKind::chars96, 'D', "ISO-8859-4", true},
    {SetKind::chars96, 'F', "ISO-8859-7", true},
    {SetKind::chars96, 'G', "ISO-8859-6", true},
    {SetKind::chars96, 'H', "ISO-8859-8", true},
    {SetKind::chars96, 'L', "ISO-8859-5", true},
    {SetKind::chars96, 'M', "ISO-8859-9", true},
    {SetKind::chars96, 'T', "ISO-8859-11", true},
    {SetKind::chars96, 'V', "ISO-8859-10", true},
    {SetKind::chars96, 'Y', "ISO-8859-13", true},
    {SetKind::chars96, '_', "ISO-8859-14", true},
    {SetKind::chars96, 'b', "ISO-8859-15", true},
    {SetKind::chars96, 'f', "ISO-8859-16", true},
    {SetKind::chars94x94, 'A', "EUC-CN", true}, // GB 2312
    {SetKind::chars94x94, 'B', "EUC-JP", true}, // JIS X 0208
    {SetKind::chars94x94, 'C', "EUC-KR", true}, // KS C 5601
};

struct Designation {
    const char* intermediates;
    SetKind kind;
    bool toRight; // designates the GR set, else the GL set
};

constexpr Designation DESIGNATIONS[] = {
    {"(", SetKind::chars94, false},
    {")", SetKind::chars94, true},
    {"-", SetKind::chars96, true},
    {"$(", SetKind::chars94x94, false},
    {"$)", SetKind::chars94x94, true},
};

const CharacterSet* findSet(SetKind kind, char final)
{
    for (const CharacterSet& set : CHARACTER_SETS)
        if (set.kind == kind && set.final == final)
            return &set;
    return nullptr;
}

// The codes of a set as UTF-8; nothing when glibc lacks the encoding or a code has no character.
std::optional<std::string> convert(const char* encoding, const std::string& codes)
{
    iconv_t converter = iconv_open("UTF-8", encoding);
    if (converter == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    // No input byte of these encodings makes more than three bytes of UTF-8.
    std::string text(codes.size() * 3, '\0');
    char* in = const_cast<char*>(codes.data());
    std::size_t inLeft = codes.size();
    char* out = text.data();
    std::size_t outLeft = text.size();
    std::size_t converted = iconv(converter, &in, &inLeft, &out, &outLeft);
    iconv_close(converter);
    if (converted == static_cast<std::size_t>(-1) || inLeft != 0)
        return std::nullopt;
    text.resize(text.size() - outLeft);
    return text;
}

bool isAllowedControl(std::int32_t c)
{
    return c == '\t' || c == '\n';
}

bool isControl(std::int32_t c)
{
    return c < 0x20 || (c >= 0x7F && c < 0xA0);
}

// A UTF-8 segment is taken only when well-formed and free of the controls that COMPOUND_TEXT
// forbids elsewhere.
bool isPlainUtf8(std::string_view bytes)
{
    const auto* data = reinterpret_cast<const utf8proc_uint8_t*>(bytes.data());
    std::size_t at = 0;
    while (at < bytes.size()) {
        utf8proc_int32_t c = -1;
        utf8proc_ssize_t length = utf8proc_iterate(data + at, static_cast<utf8proc_ssize_t>(bytes.size() - at), &c);
        if (length <= 0 || (isControl(c) && !isAllowedControl(c)))
            return false;
        at += static_cast<std::size_t>(length);
    }
    return true;
}

// Consecutive codes of one set in one half, converted together.
struct Run {
    const CharacterSet* set = nullptr;
    bool right = false;
    std::string codes;
};

bool flush(Run& run, std::string& text)
{
    if (run.codes.empty())
        return true;
    std::optional<std::string> converted = convert(run.set->encoding, run.codes);
    run.codes.clear();
    if (!converted)
        return false;
    text += *converted;
    return true;
}

} // namespace

// Anything undecodable leaves the whole title undecoded rather than marked with U+FFFD: a title
// with holes could read as another window's, and a window without a title is already a case
// that the app meets.
std::optional<std::string> compoundTextToUtf8(std::string_view bytes)
{
    constexpr std::string_view UTF8_END = "\x1b%@";
    const CharacterSet* left = findSet(SetKind::chars94, 'B');
    const CharacterSet* right = findSet(SetKind::chars96, 'A');
    std::string text;
    Run run;
    std::size_t at = 0;
    while (at < bytes.size()) {
        auto byte = static_cast<unsigned char>(bytes[at]);
        if (byte == 0x1B) {
            if (!flush(run, text))
                return std::nullopt;
            std::size_t end = at + 1;
            while (end < bytes.size() && bytes[end] >= 0x20 && bytes[end] <= 0x2F)
                ++end;
            if (end == bytes.size() || bytes[end] < 0x30 || bytes[end] > 0x7E)
                return std::nullopt;
            std::string_view intermediates = bytes.substr(at + 1, end - at - 1);
            char final = bytes[end];
            at = end + 1;
            if (intermediates == "%" && final == 'G') {
                // The designations stay as they were before the segment.
                std::size_t close = bytes.find(UTF8_END, at);
                std::string_view segment = bytes.substr(at, close == std::string_view::npos ? close : close - at);
                if (!isPlainUtf8(segment))
                    return std::nullopt;
                text += segment;
                at = close == std::string_view::npos ? bytes.size() : close + UTF8_END.size();
                continue;
            }
            const CharacterSet* designated = nullptr;
            bool toRight = false;
            for (const Designation& designation : DESIGNATIONS)
                if (intermediates == designation.intermediates) {
                    designated = findSet(designation.kind, final);
                    toRight = designation.toRight;
                }
            if (!designated)
                return std::nullopt;
            (toRight ? right : left) = designated;
            continue;
        }
        ++at;
        if (byte == ' ' || isAllowedControl(byte)) {
            if (!flush(run, text))
                return std::nullopt;
            text.push_back(static_cast<char>(byte));
            continue;
        }
        if (isControl(byte))
            return std::nullopt;
        bool inRight = byte >= 0x80;
        const CharacterSet* set = inRight ? right : left;
        // A 94-character set in GR leaves 0xA0 and 0xFF unused.
        if (set->kind != SetKind::chars96 && (byte == 0xA0 || byte == 0xFF))
            return std::nullopt;
        auto code = static_cast<unsigned char>((byte & 0x7F) | (set->highForm ? 0x80 : 0));
        if (run.set != set || run.right != inRight) {
            if (!flush(run, text))
                return std::nullopt;
            run.set = set;
            run.right = inRight;
        }
        if (!set->encoding) {
            text.push_back(static_cast<char>(code));
            continue;
        }
        if (set->prefix)
            run.codes.push_back(set->prefix);
        run.codes.push_back(static_cast<char>(code));
    }
    if (!flush(run, text))
        return std::nullopt;
    return text;
}

} // namespace platform::x11
