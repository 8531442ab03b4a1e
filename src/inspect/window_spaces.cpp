#include "inspect/window_spaces.h"

#include <optional>
#include <string>
#include <vector>

#include "text/output.h"
#include "platform/session.h"
#include "platform/streams.h"
#include "platform/value.h"
#include "platform/window_server.h"

namespace korvane {
namespace {

// Selects the Spaces a window is on, of every kind.
constexpr std::uint32_t SPACES_SELECTOR_MASK = 7;

// The ids of an array made only of integers; nothing when the value has another shape.
std::optional<std::vector<std::int64_t>> integerList(const std::optional<platform::Value>& value)
{
    const platform::Array* array = value ? platform::asArray(*value) : nullptr;
    if (!array)
        return std::nullopt;
    std::vector<std::int64_t> ids;
    for (const platform::Value& element : *array) {
        const std::int64_t* id = platform::asInteger(element);
        if (!id)
            return std::nullopt;
        ids.push_back(*id);
    }
    return ids;
}

// True when the value is an array whose every element is a dictionary with text keys.
bool isArrayOfTextKeyedDictionaries(const platform::Value& value)
{
    const platform::Array* array = platform::asArray(value);
    if (!array)
        return false;
    for (const platform::Value& element : *array)
        if (!platform::asTextKeyedDictionary(element))
            return false;
    return true;
}

// The ids of the Spaces of type 0 on all displays, in display order; nothing when the display
// list itself has the wrong shape.
std::optional<std::vector<std::int64_t>> typeZeroSpaces(const std::optional<platform::Value>& displays)
{
    if (!displays || !isArrayOfTextKeyedDictionaries(*displays))
        return std::nullopt;
    std::vector<std::int64_t> ids;
    for (const platform::Value& display : *platform::asArray(*displays)) {
        // A display whose Spaces are missing or misshapen adds nothing.
        const platform::Value* spaces = platform::lookup(*platform::asTextKeyedDictionary(display), "Spaces");
        if (!spaces || !isArrayOfTextKeyedDictionaries(*spaces))
            continue;
        for (const platform::Value& space : *platform::asArray(*spaces)) {
            const platform::Dictionary& entries = *platform::asTextKeyedDictionary(space);
            const platform::Value* type = platform::lookup(entries, "type");
            const std::int64_t* typeNumber = type ? platform::asInteger(*type) : nullptr;
            if (!typeNumber || *typeNumber != 0)
                continue;
            const platform::Value* id = platform::lookup(entries, "ManagedSpaceID");
            if (const std::int64_t* idNumber = id ? platform::asInteger(*id) : nullptr)
                ids.push_back(*idNumber);
        }
    }
    return ids;
}

std::string joined(const std::vector<std::int64_t>& ids)
{
    std::string text;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i > 0)
            text += ' ';
        text += std::to_string(ids[i]);
    }
    return text;
}

} // namespace

// Reports the Spaces the window is on and every Space of type 0; nothing at all when an
// answer of the window server is missing or misshapen.
std::int32_t printWindowSpaces(std::int64_t windowNumber)
{
    const std::int32_t connection = platform::mainConnectionId();
    const std::optional<std::vector<std::int64_t>> windowSpaces =
        integerList(platform::copySpacesForWindows(connection, SPACES_SELECTOR_MASK, windowNumber));
    if (!windowSpaces) {
        if (std::optional<std::string> refusal = platform::windowSystemRefusal(platform::WindowSystemNeed::windows))
            platform::writeError(*refusal);
        return 1;
    }
    const std::optional<std::vector<std::int64_t>> allSpaces = typeZeroSpaces(platform::copyManagedDisplaySpaces(connection));
    if (!allSpaces)
        return 1;
    printTagged("ON ", joined(*windowSpaces));
    printTagged("SPACES ", joined(*allSpaces));
    return 0;
}

} // namespace korvane
