/*
 * Turns the record of bound spare keycodes and their readers into a property of 32-bit items on
 * the root window, and back. Reading is split in two: askSpareRecord sends the request and
 * spareRecordAnswer takes its cookie and checks the layout before using it. An answer that fails a
 * check gives an empty record, never a partial one. writeSpareRecord produces the same layout, and
 * monotonicMs gives the time on the clock that the readers' end times are stated in.
 */
#include "platform/linux/x11/spare_record.h"

#include <ctime>

#include "platform/linux/x11/display.h"
#include "platform/linux/x11/x_properties.h"

namespace platform::x11 {
namespace {

// The record's layout, in 32-bit items: the version, the number of readers, each reader as
// its window, its end (high and low half) and its changes, then each keycode with its two
// symbols.
constexpr std::uint32_t RECORD_VERSION = 1;
// Both sizes must match what writeSpareRecord emits for a reader and a key. A change to either
// layout needs a new version number, or records left by an earlier run would be misread.
constexpr std::size_t READER_ITEMS = 4;
constexpr std::size_t KEY_ITEMS = 3;
// More readers than this are not kept: the oldest go first.
constexpr std::size_t MAX_READERS = 8;

} // namespace

xcb_get_property_cookie_t askSpareRecord() { return askProperty(rootWindow(), atom(SPARE_RECORD_PROPERTY)); }

SpareRecord spareRecordAnswer(xcb_get_property_cookie_t cookie)
{
    std::optional<std::vector<std::uint32_t>> items = cardinalsOf(propertyAnswer(cookie));
    SpareRecord record;
    if (!items || items->size() < 2 || (*items)[0] != RECORD_VERSION)
        return record;
    std::size_t readers = (*items)[1];
    // The count is bounded before it is multiplied. One reader and two keys make 2 + 4 + 6 = 12
    // items; after the header and the reader, 6 are left, a whole number of keys.
    if (readers > MAX_READERS || 2 + readers * READER_ITEMS > items->size() ||
        (items->size() - 2 - readers * READER_ITEMS) % KEY_ITEMS != 0)
        return record;
    std::size_t at = 2;
    for (std::size_t i = 0; i < readers; ++i, at += READER_ITEMS)
        record.readers.push_back(SpareReader{(*items)[at], (std::uint64_t{(*items)[at + 1]} << 32) | (*items)[at + 2], (*items)[at + 3]});
    for (; at < items->size(); at += KEY_ITEMS) {
        std::uint32_t keycode = (*items)[at];
        // The keycode is narrowed to a byte below, so 300 would turn into key 44. One bad keycode
        // drops the whole record, the readers already taken included.
        if (keycode < 8 || keycode > 255)
            return SpareRecord{};
        record.keys[static_cast<std::uint8_t>(keycode)] = SpareSymbols{(*items)[at + 1], (*items)[at + 2]};
    }
    return record;
}

void writeSpareRecord(const SpareRecord& record)
{
    xcb_connection_t* connection = displayConnection();
    xcb_atom_t property = atom(SPARE_RECORD_PROPERTY);
    if (!connection || property == XCB_NONE)
        return;
    // Readers matter only for keys that are still bound, so without keys the property is removed
    // and the readers go with it.
    if (record.keys.empty()) {
        xcb_delete_property(connection, rootWindow(), property);
        return;
    }
    // Keeps the tail of the list, which must therefore run from oldest to newest: of 10 readers,
    // the first 2 are skipped.
    std::size_t first = record.readers.size() > MAX_READERS ? record.readers.size() - MAX_READERS : 0;
    std::vector<std::uint32_t> items{RECORD_VERSION, static_cast<std::uint32_t>(record.readers.size() - first)};
    for (std::size_t i = first; i < record.readers.size(); ++i) {
        const SpareReader& reader = record.readers[i];
        items.insert(items.end(), {reader.focus, static_cast<std::uint32_t>(reader.endMs >> 32),
                                   static_cast<std::uint32_t>(reader.endMs), reader.changes});
    }
    for (const auto& [keycode, symbols] : record.keys)
        items.insert(items.end(), {keycode, symbols.first, symbols.second});
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, rootWindow(), property, XCB_ATOM_CARDINAL, 32,
                        static_cast<std::uint32_t>(items.size()), items.data());
}

// The monotonic clock is shared by all processes and does not jump when the time of day is set, so
// a time recorded by one run can be compared in the next. For example, 12 s and 345678901 ns give
// 12345.
std::uint64_t monotonicMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000 + static_cast<std::uint64_t>(now.tv_nsec) / 1000000;
}

} // namespace platform::x11
