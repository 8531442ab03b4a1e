#pragma once
// The expected STATE line, built from its fields, so that each test names only what it changes.

#include <optional>
#include <string>

struct StateFields {
    // What a fresh simulated world reports.
    std::string front = "none";
    std::string focus = "error(-25212)";
    std::string topWindow = "none";
    std::string secureInput = "off";
    std::optional<std::string> input = "com.apple.keylayout.US";
    std::string vKey = "none";
    std::string held = "none";
    std::string trusted = "1";
    std::string postAccess = "1";
};

// The whole line as the timeline shows it, at a virtual time.
inline std::string stateLine(std::uint64_t atUs, const StateFields& fields = {})
{
    std::string line = std::to_string(atUs) + " out STATE front=" + fields.front + " focus=" + fields.focus +
                       " topWindow=" + fields.topWindow + " secureInput=" + fields.secureInput;
    if (fields.input)
        line += " input=" + *fields.input;
    return line + " vKey=" + fields.vKey + " held=" + fields.held + " trusted=" + fields.trusted +
           " postAccess=" + fields.postAccess;
}
