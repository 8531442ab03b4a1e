#include "layout/key_positions.h"

#include <optional>
#include <string>
#include <vector>

#include "text/output.h"
#include "keys/key_tables.h"
#include "layout/current_layout.h"
#include "platform/streams.h"
#include "platform/text.h"

namespace korvane {
namespace {

// What one key of the table types on the current layout, lower-cased.
struct KeyPosition {
    std::string_view name;
    std::string typed;
};

// Translates every single-character key of the table under one fetch of the layout; keys that
// type nothing are left out.
std::vector<KeyPosition> buildPositionMap(const KeyboardLayout& layout)
{
    std::vector<KeyPosition> positions;
    for (const NamedKey& entry : ANSI_KEY_CODES) {
        if (entry.name.size() != 1)
            continue;
        if (std::optional<std::string> typed = translateKey(layout, entry.code))
            positions.push_back({entry.name, platform::lowercase(*typed)});
    }
    return positions;
}

// The key that types the wanted text: the key named after it when it does, else the first in
// table order.
const KeyPosition* findKey(const std::vector<KeyPosition>& positions, std::string_view wanted)
{
    for (const KeyPosition& position : positions)
        if (platform::canonicallyEqual(position.name, wanted) && platform::canonicallyEqual(position.typed, wanted))
            return &position;
    for (const KeyPosition& position : positions)
        if (platform::canonicallyEqual(position.typed, wanted))
            return &position;
    return nullptr;
}

} // namespace

// Answers, for each request, which key of the table types it on the current layout.
std::int32_t printKeyPositions(std::span<const std::string_view> requests)
{
    std::optional<std::vector<KeyPosition>> positions = withCurrentLayout(buildPositionMap);
    if (!positions)
        return 1;
    for (std::string_view request : requests) {
        const std::string wanted = platform::lowercase(request);
        if (const KeyPosition* position = findKey(*positions, wanted)) {
            // A request is outside text: it must not be able to start a line of its own.
            std::string line = lineSafe(wanted);
            line += ' ';
            line += position->name;
            platform::printLine(line);
        }
    }
    return 0;
}

} // namespace korvane
