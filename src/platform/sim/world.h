#pragma once
// The simulated platform: an in-memory world that a test sets up, and one timeline of what the
// program did to it, on a virtual clock that only pauses advance.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/applications.h"
#include "platform/hot_keys.h"
#include "platform/input_sources.h"
#include "platform/keyboard.h"
#include "platform/processes.h"
#include "platform/session.h"
#include "platform/value.h"

namespace sim {

using platform::CGEventFlags;
using platform::KeyCode;
using platform::Pid;

enum class EntryKind { out, lost, err, post, pause };

// One thing the program did, at a virtual time in microseconds.
struct Entry {
    EntryKind kind = EntryKind::out;
    std::uint64_t atUs = 0;
    std::string text;             // out, lost: the line without its newline; err: the whole write
    KeyCode key = 0;              // post
    bool keyDown = false;         // post
    CGEventFlags flags = 0;       // post
    std::optional<std::u16string> unicode; // post: the Unicode string set on the event
    std::uint64_t durationUs = 0; // pause
};

// An accessibility element of the world, referred to by its index in World::elements.
struct ElementIndex {
    std::size_t index = 0;
};
struct AttributeAnswer {
    std::int32_t status = 0;
    // No value, an element, a text, or a value of another kind.
    std::variant<std::monostate, ElementIndex, std::string, platform::OtherAttributeValue> value;
};
struct Element {
    std::optional<Pid> pid;
    std::map<std::string, AttributeAnswer> attributes;
};

struct Descriptor {
    std::int32_t fd = 0;
    std::uint32_t type = platform::PROX_FDTYPE_SOCKET;
    // The socket record, or nothing when it cannot be read.
    std::optional<platform::SocketFdInfo> socket;
};
struct Process {
    Pid pid = 0;
    std::optional<std::uint32_t> uid = 501; // nothing: the BSD record reads short
    std::string path;                       // empty: the path cannot be read
    std::optional<std::string> name;        // short name; nothing: it cannot be read
    bool descriptorsReadable = true;
    std::vector<Descriptor> descriptors;
};

// A hot-key press that the event loop delivers.
struct HotKeyPress {
    std::int32_t status = 0; // of reading the identifier
    platform::HotKeyId id;
};
struct Registration {
    KeyCode key = 0;
    std::uint32_t carbonModifiers = 0;
    platform::HotKeyId id;
    std::int32_t status = 0;
};

struct World {
    // Clock and timeline.
    std::uint64_t nowUs = 0;
    std::vector<Entry> timeline;
    std::string standardInput;
    std::optional<std::string> standardInputError; // the read fails after the bytes, with this reason
    int standardInputReads = 0;
    // Writes to standard output fail from this line on (counted from 0), recorded as lost.
    std::optional<std::size_t> standardOutputFailsFromLine;
    // The reader of standard output goes away at this time: writes fail from then on.
    std::optional<std::uint64_t> standardOutputGoneFromUs;
    std::size_t standardOutputLines = 0; // lines tried, lost ones included
    bool standardOutputFailed = false;

    // Keyboard events and permissions.
    bool trusted = true;
    bool postAccess = true;
    std::set<int> failingEventCreations; // 1-based numbers of createKeyboardEvent calls that fail
    int eventsCreated = 0;               // calls, failed ones included
    int eventsReleased = 0;
    int eventsAlive = 0;
    // The combined session state holds the keys that processes post as well as the keyboard's;
    // the hardware state holds the keyboard's alone.
    CGEventFlags combinedFlags = 0; // combined session state
    CGEventFlags hidFlags = 0;      // hardware state
    std::optional<std::uint64_t> keyboardLostFromUs; // the window system goes away at this time
    // Changes of each state over time: from that virtual time on, those flags.
    std::vector<std::pair<std::uint64_t, CGEventFlags>> combinedFlagsFrom;
    std::vector<std::pair<std::uint64_t, CGEventFlags>> hidFlagsFrom;

    // Applications and accessibility.
    std::optional<platform::RunningApplication> frontmost;
    std::vector<platform::RunningApplication> applications; // by process id
    std::vector<Element> elements{Element{}};               // index 0: the system-wide element
    std::map<Pid, std::size_t> applicationElements;         // missing: an element with no answers
    std::vector<float> messagingTimeouts;
    int elementsAlive = 0;

    // Input sources.
    bool layoutAvailable = true;
    std::map<KeyCode, platform::KeyTranslation> translations; // missing: status 0, nothing typed
    std::optional<std::string> inputSourceId = std::string("com.apple.keylayout.US");
    bool inputMethodSelected = false; // the input source is an input method, not a layout
    std::uint32_t keyboardType = 40;
    int layoutsCopied = 0;
    int layoutsAlive = 0;

    // Hot keys.
    std::int32_t handlerInstallStatus = 0;
    std::map<std::pair<KeyCode, std::uint32_t>, std::int32_t> refusedHotKeys; // (key, mask) → status
    std::vector<Registration> registrations;
    std::vector<HotKeyPress> hotKeyPresses;
    bool handlerInstalled = false;
    bool inputWatcherStarted = false;
    bool activationPolicyProhibited = false;
    bool eventLoopRan = false;
    bool eventLoopStopped = false;

    // Window list, session, secure input.
    std::optional<platform::Value> windowList;
    std::optional<platform::Value> sessionDictionary;
    bool secureInput = false;
    // The lines windowSystemRefusal gives; missing: no refusal.
    std::map<platform::WindowSystemNeed, std::string> refusals;

    // Processes.
    std::vector<Process> processes; // in the platform's order
    bool processListFails = false;
    std::uint32_t uid = 501;
    std::optional<int> tcpSocketCount; // what countTcpSockets answers

    // Window server.
    std::int32_t connectionId = 0x1234;
    std::optional<platform::Value> spacesForWindows;
    std::optional<platform::Value> displaySpaces;
    struct SpacesQuery {
        std::int32_t connection = 0;
        std::uint32_t selectorMask = 0;
        std::int64_t windowNumber = 0;
    };
    std::vector<SpacesQuery> spacesQueries;
};

// The one world; reset() makes a fresh one.
World& world();
void reset();

// Adds an element to the world and answers its index.
std::size_t addElement(Element element);
// Gives every key of the US layout what it types there without modifiers.
void useUsLayout();

// The timeline as lines, one per entry, for comparing whole:
//   "<us> out <line>", "<us> lost <line>", "<us> err <message>", "<us> sleep <us>",
//   "<us> post <key> down|up flags=0x<hex>[ text=<utf-8>]"
// Control characters are written as \n, \t, \xNN.
std::vector<std::string> renderTimeline();
// Only the entries of one kind, rendered the same way.
std::vector<std::string> renderTimeline(EntryKind kind);

} // namespace sim
