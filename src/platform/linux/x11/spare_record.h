#pragma once
// The spare keycodes that typing keeps bound from one run to the next, recorded on the root
// window: a later run finds their characters on the keyboard as it is, with no mapping change
// and no wait, and rebinds one only once the clients that received keys typed with it have
// read them. The record also names those clients, so that a later run knows whom to ask.

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include <xcb/xcb.h>

#include "platform/linux/x11/spare_keys.h"

namespace platform::x11 {

// A window that received keys typed on recorded keycodes, and when: the window that held the
// input focus when the typing ended, the end on the monotonic clock, and the mapping changes it
// had to read up to then.
struct SpareReader {
    xcb_window_t focus = XCB_NONE;
    std::uint64_t endMs = 0;
    std::uint32_t changes = 0;
    bool operator==(const SpareReader&) const = default;
};

struct SpareRecord {
    std::vector<SpareReader> readers;
    std::map<std::uint8_t, SpareSymbols> keys;
};

// The property that holds the record (the name of its atom).
inline constexpr const char* SPARE_RECORD_PROPERTY = "_KORVANE_SPARE_KEYS";
// A reader older than this is taken to have read its keys. It is asked before a rebinding
// until then: a client starved on a loaded machine may not have read keys sent seconds ago.
inline constexpr std::uint64_t SPARE_READER_MEMORY_MS = 600000;

// Asks for the record without waiting, and takes the answer later (see askProperty). A record
// that is missing or not well formed is empty.
xcb_get_property_cookie_t askSpareRecord();
SpareRecord spareRecordAnswer(xcb_get_property_cookie_t cookie);
// Replaces the record; the request is queued, and goes out with the next flush.
void writeSpareRecord(const SpareRecord& record);
// Now on the monotonic clock, in milliseconds.
std::uint64_t monotonicMs();

} // namespace platform::x11
