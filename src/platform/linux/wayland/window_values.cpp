/*
 * Builds the dictionaries and arrays that describe windows and desktops, and looks up an
 * application's display name in installed desktop entries. desktopEntryNameOf reads the folders
 * from applicationFolders in order and returns the first name found. The environment and the files
 * are read anew on each call.
 */
#include "platform/linux/wayland/window_values.h"

#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/linux/whole_file.h"

namespace platform::wayland {
namespace {

// The folders of desktop entries, in the order of the XDG base directories.
std::vector<std::string> applicationFolders()
{
    std::vector<std::string> folders;
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    // The user's folder goes first so that its entries win over the system-wide ones; HOME counts
    // only when XDG_DATA_HOME is unset or empty.
    if (dataHome && *dataHome)
        folders.push_back(std::string(dataHome) + "/applications");
    else if (home && *home)
        folders.push_back(std::string(home) + "/.local/share/applications");
    const char* dataDirs = std::getenv("XDG_DATA_DIRS");
    std::string dirs = dataDirs && *dataDirs ? dataDirs : "/usr/local/share:/usr/share";
    for (std::size_t start = 0; start <= dirs.size();) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        // Skips empty parts: "/a::/b" gives /a/applications and /b/applications. After the last
        // part start becomes size + 1, which ends the loop.
        if (end > start)
            folders.push_back(dirs.substr(start, end - start) + "/applications");
        start = end + 1;
    }
    return folders;
}

} // namespace

Value windowListEntry(std::int64_t window, std::optional<Pid> pid)
{
    Dictionary entry;
    entry.push_back({textValue("kCGWindowNumber"), integerValue(window)});
    entry.push_back({textValue("kCGWindowLayer"), integerValue(0)});
    // An unknown process leaves the key out instead of storing 0.
    if (pid)
        entry.push_back({textValue("kCGWindowOwnerPID"), integerValue(*pid)});
    return dictionaryValue(std::move(entry));
}

Value displaySpaces(std::span<const std::int64_t> numbers)
{
    Array spaces;
    for (std::int64_t number : numbers)
        spaces.push_back(dictionaryValue({{textValue("type"), integerValue(0)}, {textValue("ManagedSpaceID"), integerValue(number)}}));
    // Without any numbers there is still one display, with an empty Spaces array.
    return arrayValue({dictionaryValue({{textValue("Spaces"), arrayValue(std::move(spaces))}})});
}

// The app id comes from the client: it names a file only when it is one plain file name.
std::optional<std::string> desktopEntryNameOf(const std::string& appId)
{
    if (appId.empty() || appId.size() > 255 || appId.front() == '.' || appId.find('/') != std::string::npos)
        return std::nullopt;
    for (const std::string& folder : applicationFolders()) {
        const std::optional<std::string> entry = linux_backend::readWholeFile(folder + "/" + appId + ".desktop");
        if (!entry)
            continue;
        bool inEntry = false;
        for (std::size_t start = 0; start < entry->size();) {
            std::size_t end = entry->find('\n', start);
            if (end == std::string::npos)
                end = entry->size();
            const std::string_view line(entry->data() + start, end - start);
            start = end + 1;
            // Each section header switches inEntry on or off, so a Name under an action's section
            // is not taken. Translated keys such as "Name[de]=" do not match either. A file
            // without a match lets the search go on to the next folder.
            if (!line.empty() && line.front() == '[')
                inEntry = line == "[Desktop Entry]";
            else if (inEntry && line.starts_with("Name="))
                return std::string(line.substr(5));
        }
    }
    return std::nullopt;
}

} // namespace platform::wayland
