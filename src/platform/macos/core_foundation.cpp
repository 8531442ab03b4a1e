/*
 * Turns CoreFoundation objects into portable values and text, and makes CFStrings from UTF-16 or
 * UTF-8. valueFromCF picks a conversion by the object's CF type and calls itself for what arrays
 * and dictionaries contain, so a nested answer becomes a tree of values. Strings at any depth go
 * through textFromCFString to utf8FromUtf16, which repairs broken surrogates before appendUtf8
 * encodes each code point. Objects passed in are only borrowed: nothing here releases them, while
 * the created strings are handed back in an owning handle.
 */
#include "platform/macos/core_foundation.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace platform::macos {
namespace {

// Writes one to four bytes by the size of the code point: U+20AC takes the three-byte branch and
// gives E2 82 AC. It does not test for surrogates or values above U+10FFFF, so the caller must
// pass neither.
void appendUtf8(std::string& out, std::uint32_t codePoint)
{
    if (codePoint < 0x80) {
        out.push_back(static_cast<char>(codePoint));
    } else if (codePoint < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else if (codePoint < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    }
}

Value numberValue(CFNumberRef number)
{
    if (!CFNumberIsFloatType(number)) {
        std::int64_t integer = 0;
        // The call returns false when the value does not fit, which is what leads to the real
        // below.
        if (CFNumberGetValue(number, kCFNumberSInt64Type, &integer))
            return integerValue(integer);
        // Out of the 64-bit signed range (CF keeps such values as 128-bit integers): a real.
        double real = 0;
        CFNumberGetValue(number, kCFNumberDoubleType, &real);
        return realValue(real);
    }
    // Every floating-point kind of CFNumber converts to a double exactly. It is an integer only
    // when it holds a whole number that a 64-bit signed integer represents exactly.
    double real = 0;
    CFNumberGetValue(number, kCFNumberDoubleType, &real);
    // The range test must come before the cast, which is undefined for a double out of range. The
    // upper bound is exclusive because 2^63 is one more than the largest int64. So 3.0 becomes the
    // integer 3, while 2.5, infinities and NaN stay real.
    if (std::isfinite(real) && std::trunc(real) == real && real >= -0x1p63 && real < 0x1p63)
        return integerValue(static_cast<std::int64_t>(real));
    return realValue(real);
}

} // namespace

std::string utf8FromUtf16(const UniChar* units, std::size_t count)
{
    std::string out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t unit = units[i];
        // The test of i + 1 comes before the read of the next unit, so a high surrogate at the
        // very end falls to the replacement branch.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            std::uint32_t low = units[++i];
            // For D83D DE00 this is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            // Only this one unit is consumed; the next is decoded on its own.
            appendUtf8(out, 0xFFFD);
        } else {
            appendUtf8(out, unit);
        }
    }
    return out;
}

std::string textFromCFString(CFStringRef string)
{
    if (!string)
        return {};
    CFIndex length = CFStringGetLength(string);
    if (length <= 0)
        return {};
    // The direct pointer is null when the string has no UTF-16 buffer to lend; its units are then
    // copied out.
    if (const UniChar* direct = CFStringGetCharactersPtr(string))
        return utf8FromUtf16(direct, static_cast<std::size_t>(length));
    std::vector<UniChar> units(static_cast<std::size_t>(length));
    CFStringGetCharacters(string, CFRangeMake(0, length), units.data());
    return utf8FromUtf16(units.data(), units.size());
}

CFOwned<CFStringRef> createCFString(const UniChar* units, std::size_t count)
{
    return adoptCF(CFStringCreateWithCharacters(kCFAllocatorDefault, units, static_cast<CFIndex>(count)));
}

CFOwned<CFStringRef> createCFString(const char* name)
{
    return adoptCF(CFStringCreateWithCString(kCFAllocatorDefault, name, kCFStringEncodingUTF8));
}

Value valueFromCF(CFTypeRef object)
{
    // CFGetTypeID must not be given null.
    if (!object)
        return otherValue();
    CFTypeID type = CFGetTypeID(object);
    if (type == CFNumberGetTypeID())
        return numberValue(static_cast<CFNumberRef>(object));
    if (type == CFStringGetTypeID())
        return textValue(textFromCFString(static_cast<CFStringRef>(object)));
    if (type == CFArrayGetTypeID()) {
        CFArrayRef array = static_cast<CFArrayRef>(object);
        CFIndex count = CFArrayGetCount(array);
        Array elements;
        elements.reserve(static_cast<std::size_t>(count > 0 ? count : 0));
        for (CFIndex i = 0; i < count; ++i)
            elements.push_back(valueFromCF(CFArrayGetValueAtIndex(array, i)));
        return arrayValue(std::move(elements));
    }
    if (type == CFDictionaryGetTypeID()) {
        CFDictionaryRef dictionary = static_cast<CFDictionaryRef>(object);
        CFIndex count = CFDictionaryGetCount(dictionary);
        Dictionary entries;
        if (count > 0) {
            std::vector<const void*> keys(static_cast<std::size_t>(count));
            std::vector<const void*> values(static_cast<std::size_t>(count));
            // Fills both buffers in step, so keys[i] belongs to values[i]; each needs room for
            // count pointers.
            CFDictionaryGetKeysAndValues(dictionary, keys.data(), values.data());
            entries.reserve(keys.size());
            for (std::size_t i = 0; i < keys.size(); ++i)
                entries.push_back(DictionaryEntry{valueFromCF(keys[i]), valueFromCF(values[i])});
        }
        return dictionaryValue(std::move(entries));
    }
    // Booleans, dates, data, null and everything else.
    return otherValue();
}

} // namespace platform::macos
