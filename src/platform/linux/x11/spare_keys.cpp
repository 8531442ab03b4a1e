/*
 * Reads, edits and writes back a run of key symbols on the core keyboard through XKB's GetMap and
 * SetMap. A batch of changes goes through writeSparesAtOnce: it reads the run from the lowest to
 * the highest keycode, replaces the entries of the keys to change, and sends the whole run back in
 * one request. The symbols that a key had before its first binding are kept in beforeBinding,
 * shared by all calls in the process. That map changes only after the server has accepted the
 * write, so a refused request leaves it matching the keyboard.
 */
#include "platform/linux/x11/spare_keys.h"

#include <cstdlib>
#include <cstring>

#include <sys/uio.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>
#include "platform/linux/x11/xcb_xkb.h"

#include "platform/linux/x11/display.h"
#include "platform/linux/x11/typing_keymap.h"

namespace platform::x11 {
namespace {

// What a key carries on the wire, before its symbols: the key types of the four groups, the
// group info, the width and the number of symbols.
constexpr std::size_t KEY_HEADER_BYTES = 8;

// What the spare keycodes bound by this process had before their first binding, so that
// giving them back leaves them exactly as they were.
std::map<std::uint8_t, KeySymbols> beforeBinding;

// Reads the keys of a GetMap answer that holds only key symbols; nothing when they overrun it.
std::optional<std::vector<KeySymbols>> parseKeys(const std::uint8_t* data, std::size_t size, std::size_t count)
{
    std::vector<KeySymbols> keys;
    std::size_t at = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // The offset never passes the size, so this unsigned subtraction cannot wrap. Every key
        // needs a whole header, even one with no symbols.
        if (size - at < KEY_HEADER_BYTES)
            return std::nullopt;
        xcb_xkb_key_sym_map_t header;
        std::memcpy(&header, data + at, sizeof header);
        at += KEY_HEADER_BYTES;
        // Dividing what is left compares whole symbols: 10 bytes left hold 2 symbols, so a header
        // that claims 3 is refused before any of them is read.
        if ((size - at) / 4 < header.nSyms)
            return std::nullopt;
        KeySymbols key;
        std::memcpy(key.types.data(), header.kt_index, key.types.size());
        key.groupInfo = header.groupInfo;
        key.width = header.width;
        for (std::uint16_t sym = 0; sym < header.nSyms; ++sym, at += 4) {
            std::uint32_t value;
            // Copied byte by byte into a local because the answer is plain bytes here, with no
            // promise of alignment.
            std::memcpy(&value, data + at, 4);
            key.syms.push_back(value);
        }
        keys.push_back(std::move(key));
    }
    return keys;
}

} // namespace

// The order of the pair matters. With a plain and A shifted, casePairOf gives the same two back
// and the key is alphabetic; with A plain and a shifted it does not match, and the key is
// two-level. The pair {0, 0} gives a key without groups or symbols.
KeySymbols spareKeySymbols(SpareSymbols symbols)
{
    auto [plain, shifted] = symbols;
    if (plain == 0 && shifted == 0)
        return KeySymbols{};
    if (shifted == 0)
        return KeySymbols{{ONE_LEVEL_TYPE, 0, 0, 0}, 1, 1, {plain}};
    // The code point can be 0 here: casePairOf looks only at the key symbol.
    CasePair pair = casePairOf(Target{plain, 0});
    std::uint8_t type = pair.lower == plain && pair.upper == shifted ? ALPHABETIC_TYPE : TWO_LEVEL_TYPE;
    return KeySymbols{{type, 0, 0, 0}, 1, 2, {plain, shifted}};
}

std::optional<KeySymbolsRange> readKeySymbols(std::uint8_t first, std::uint8_t last)
{
    xcb_connection_t* connection = displayConnection();
    if (!connection || last < first)
        return std::nullopt;
    // Both ends count: keys 97 to 200 are 104 keys. Keycodes run from 8 to 255, so the count is at
    // most 248 and fits the byte that the request has for it.
    auto count = static_cast<std::uint8_t>(last - first + 1);
    xcb_xkb_get_map_cookie_t cookie = xcb_xkb_get_map(connection, XCB_XKB_ID_USE_CORE_KBD, 0, XCB_XKB_MAP_PART_KEY_SYMS, 0, 0,
                                                      first, count, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    xcb_xkb_get_map_reply_t* reply = xcb_xkb_get_map_reply(connection, cookie, nullptr);
    if (!reply)
        return std::nullopt;
    std::optional<KeySymbolsRange> range;
    // The length field of an X reply counts the 4-byte units after its first 32 bytes, so a length
    // of 10 means 72 bytes in all.
    std::size_t replySize = 32 + 4 * std::size_t{reply->length};
    // The keys are read straight after the fixed part of the reply. That is right only when key
    // symbols are the sole part present, as key types would come before them, and when the answer
    // covers exactly the run that was asked for.
    if (replySize >= sizeof *reply && reply->firstKeySym == first && reply->nKeySyms == count && reply->nTypes == 0 &&
        reply->present == XCB_XKB_MAP_PART_KEY_SYMS) {
        std::size_t size = replySize - sizeof *reply;
        if (std::optional<std::vector<KeySymbols>> keys = parseKeys(reinterpret_cast<const std::uint8_t*>(reply + 1), size, count))
            range = KeySymbolsRange{reply->minKeyCode, reply->maxKeyCode, first, std::move(*keys)};
    }
    std::free(reply);
    return range;
}

// Lays the keys out as parseKeys reads them, header then symbols, and sends the request through
// XCB's raw interface with that finished body.
bool writeKeySymbols(const KeySymbolsRange& range)
{
    xcb_connection_t* connection = displayConnection();
    // The request holds the number of keys in one byte, hence the limit of 255.
    if (!connection || range.keys.empty() || range.keys.size() > 255)
        return false;
    std::vector<std::uint8_t> body;
    std::size_t totalSyms = 0;
    for (const KeySymbols& key : range.keys) {
        xcb_xkb_key_sym_map_t header{};
        std::memcpy(header.kt_index, key.types.data(), key.types.size());
        header.groupInfo = key.groupInfo;
        header.width = key.width;
        header.nSyms = static_cast<std::uint16_t>(key.syms.size());
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(&header);
        body.insert(body.end(), bytes, bytes + KEY_HEADER_BYTES);
        const auto* syms = reinterpret_cast<const std::uint8_t*>(key.syms.data());
        body.insert(body.end(), syms, syms + 4 * key.syms.size());
        totalSyms += key.syms.size();
    }
    // The total goes out as 16 bits. A larger one would be cut off and no longer match the body.
    if (totalSyms > 0xFFFF)
        return false;
    // Everything not set below stays zero. Only key symbols are marked as present, so the request
    // carries no key types, actions or modifier maps.
    xcb_xkb_set_map_request_t request{};
    request.deviceSpec = XCB_XKB_ID_USE_CORE_KBD;
    request.present = XCB_XKB_MAP_PART_KEY_SYMS;
    request.minKeyCode = range.minKeycode;
    request.maxKeyCode = range.maxKeycode;
    request.firstKeySym = range.first;
    request.nKeySyms = static_cast<std::uint8_t>(range.keys.size());
    request.totalSyms = static_cast<std::uint16_t>(totalSyms);
    // XCB uses the two places before the request's own parts.
    iovec parts[4] = {};
    parts[2] = {&request, sizeof request};
    parts[3] = {body.data(), body.size()};
    // Two parts, the extension, the request's number in it, and 1 for a request without a reply.
    // XCB fills in the opcodes and the length itself.
    xcb_protocol_request_t protocol{2, &xcb_xkb_id, XCB_XKB_SET_MAP, 1};
    xcb_void_cookie_t cookie{xcb_send_request(connection, XCB_REQUEST_CHECKED, parts + 2, &protocol)};
    if (cookie.sequence == 0)
        return false;
    // This waits for the server. It gives null when the request was accepted, but also when the
    // connection broke, so the connection is checked as well before success is reported.
    xcb_generic_error_t* error = xcb_request_check(connection, cookie);
    bool refused = error != nullptr;
    std::free(error);
    return !refused && !xcb_connection_has_error(connection);
}

bool writeSparesAtOnce(const std::map<std::uint8_t, SpareSymbols>& changes)
{
    if (changes.empty())
        return true;
    if (!displayConnection() || !hasXkb())
        return false;
    // The map is sorted by keycode, so its two ends bound the run. Changes to 97 and 200 read 104
    // keys, and key 200 is at index 103.
    std::uint8_t first = changes.begin()->first;
    std::optional<KeySymbolsRange> range = readKeySymbols(first, changes.rbegin()->first);
    if (!range)
        return false;
    // Originals seen for the first time wait here until the server has accepted the write.
    std::map<std::uint8_t, KeySymbols> firstBound;
    for (const auto& [key, symbols] : changes) {
        KeySymbols& written = range->keys[key - first];
        auto before = beforeBinding.find(key);
        if (symbols == SpareSymbols{0, 0}) {
            // A keycode with no remembered original was not bound by this process, for instance
            // one left bound by an earlier run; it is emptied.
            written = before != beforeBinding.end() ? before->second : KeySymbols{};
            continue;
        }
        // Only the first binding records what the key held. On a rebinding the range holds our own
        // symbols, and saving those would lose the original.
        if (before == beforeBinding.end())
            firstBound.emplace(key, written);
        written = spareKeySymbols(symbols);
    }
    if (!writeKeySymbols(*range))
        return false;
    // With the original back on the key, its entry must go, so that a later binding saves the
    // key's contents afresh.
    for (const auto& [key, symbols] : changes)
        if (symbols == SpareSymbols{0, 0})
            beforeBinding.erase(key);
    beforeBinding.merge(firstBound);
    return true;
}

} // namespace platform::x11
