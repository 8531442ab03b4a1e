// The STATE line: every field from a world that answers it, and every placeholder from one that
// does not (missing, failing or wrong-shaped answers).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fixture.h"
#include "layout/input_state.h"
#include "state_line.h"

namespace {

using Lines = std::vector<std::string>;
using platform::integerValue;
using platform::RunningApplication;
using platform::textValue;
using platform::Value;

// Process 77 is the one application most cases expect to see named; where a case expects a
// placeholder instead, this window or process was there to be found but had to be passed over.
const RunningApplication TEXT_EDIT{77, "com.apple.TextEdit", "TextEdit", std::nullopt};

// Keys are values rather than strings, so a case can build a dictionary with a number as a key,
// which the code under test has to refuse. The entries are taken by copy and then moved out, and
// they keep the order they were given in.
Value dictionary(std::vector<std::pair<Value, Value>> entries)
{
    platform::Dictionary out;
    for (auto& [key, value] : entries)
        out.push_back(platform::DictionaryEntry{std::move(key), std::move(value)});
    return platform::dictionaryValue(std::move(out));
}

// A window-list entry with a layer and an owner process id, either left out when nothing.
Value window(std::optional<Value> layer, std::optional<Value> owner)
{
    // The title is there in every case, so an entry that lacks both layer and owner is still a
    // dictionary with something in it. Layer and owner are values of any kind, which lets a case
    // pass a text or a real number where an integer belongs.
    std::vector<std::pair<Value, Value>> entries{{textValue("kCGWindowName"), textValue("Untitled")}};
    if (layer)
        entries.push_back({textValue("kCGWindowLayer"), *layer});
    if (owner)
        entries.push_back({textValue("kCGWindowOwnerPID"), *owner});
    return dictionary(std::move(entries));
}

// A process that is no application, with a short name or none.
sim::Process namedProcess(platform::Pid pid, std::optional<std::string> name)
{
    // An absent name stands for a process whose name cannot be read, and the label then falls back
    // to a question mark.
    sim::Process process;
    process.pid = pid;
    process.name = std::move(name);
    return process;
}

Value windows(std::vector<Value> entries) { return platform::arrayValue(std::move(entries)); }

Value secureInputPid(Value pid) { return dictionary({{textValue("kCGSSessionSecureInputPID"), std::move(pid)}}); }

// Makes the system-wide element answer the focus query.
void answerFocus(sim::World& world, sim::AttributeAnswer answer)
{
    // Element 0 is the system-wide element. The answer holds a status and a value separately, so a
    // case can combine a failure with a value or a success with none.
    world.elements[0].attributes["AXFocusedApplication"] = std::move(answer);
}

// Makes the focused application an element of the given process.
void focusProcess(sim::World& world, platform::Pid pid)
{
    // The new element is named by its index in the world's list, so it must be added to the same
    // world that answers the query, after the last reset.
    std::size_t element = sim::addElement(sim::Element{pid, {}});
    answerFocus(world, {0, sim::ElementIndex{element}});
}

// A case lists only the fields that differ from a fresh world; the other members of StateFields
// keep their defaults, which are the placeholders. An empty pair of braces therefore means that
// nothing was found out.
struct StateCase {
    std::string name;
    std::function<void(sim::World&)> setUp;
    StateFields expected;
};

using InputState = SimTest;

// Calls the printing function directly rather than through a command. Comparing the whole timeline
// with a single line at time 0 also proves that reading the state neither pauses nor prints
// anything else.
void expectStates(const std::vector<StateCase>& cases)
{
    for (const StateCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh world, so an answer set by one cannot fill a field in the
        // next. The reset has to come before setUp, or it would wipe what the case prepared.
        sim::reset();
        c.setUp(sim::world());
        korvane::printInputState();
        EXPECT_EQ(sim::renderTimeline(), Lines{stateLine(0, c.expected)});
        // The focus query is bounded, and what it gave back is released.
        EXPECT_EQ(sim::world().messagingTimeouts, std::vector<float>{0.1f});
        // Counts what is still held after the call. This runs for failing and wrong-shaped answers
        // too, so each early way out of the query has to release what it had already obtained.
        EXPECT_EQ(sim::world().elementsAlive, 0);
        EXPECT_EQ(sim::world().layoutsAlive, 0);
    }
}

TEST_F(InputState, NamesEveryProcessWhenEveryAnswerIsThere)
{
    expectStates({
        {"a fresh world: every placeholder", [](sim::World&) {}, {}},
        {"everything known",
         [](sim::World& world) {
             world.frontmost = TEXT_EDIT;
             world.applications = {TEXT_EDIT};
             focusProcess(world, 77);
             // The window in front has layer 25 and belongs to process 90; it is passed over, and
             // the layer-0 window behind it gives process 77.
             world.windowList = windows({window(integerValue(25), integerValue(90)), window(integerValue(0), integerValue(77))});
             world.sessionDictionary = secureInputPid(integerValue(88));
             world.secureInput = false; // a named holder is not checked against the on/off test
             world.processes = {namedProcess(88, "loginwindow")};
             sim::useUsLayout();
             // Shift is given first and Command second, but the line names them in its own order,
             // command before shift.
             world.hidFlags = platform::kCGEventFlagMaskShift | platform::kCGEventFlagMaskCommand;
         },
         {.front = "com.apple.TextEdit[77]",
          .focus = "com.apple.TextEdit[77]",
          .topWindow = "com.apple.TextEdit[77]",
          .secureInput = "loginwindow[88]",
          .vKey = "\"v\"",
          .held = "command,shift"}},
    });
}

// The label is the bundle identifier if it has any text, then the name, then a question mark, with
// the process number in brackets in every case. Focused processes that are not applications get
// their name from the process list instead.
TEST_F(InputState, LabelsProcessesByBundleNameOrProcessName)
{
    expectStates({
        {"front without bundle identifier: its name, spaces kept",
         [](sim::World& world) { world.frontmost = RunningApplication{12, std::nullopt, "Text Edit", std::nullopt}; },
         {.front = "Text Edit[12]"}},
        {"front with neither bundle identifier nor name",
         [](sim::World& world) { world.frontmost = RunningApplication{12, std::nullopt, std::nullopt, std::nullopt}; },
         {.front = "?[12]"}},
        {"an empty bundle identifier names nothing",
         [](sim::World& world) { world.frontmost = RunningApplication{12, "", "Notes", std::nullopt}; },
         {.front = "Notes[12]"}},
        {"front: no process-name lookup",
         [](sim::World& world) {
             // Process 12 has a readable name in the process list, but the front field relies on
             // the application record alone and stays at the question mark.
             world.frontmost = RunningApplication{12, std::nullopt, std::nullopt, std::nullopt};
             world.processes = {namedProcess(12, "daemon")};
         },
         {.front = "?[12]"}},
        {"an application known by its name only",
         [](sim::World& world) {
             world.applications = {RunningApplication{40, std::nullopt, "My App", std::nullopt}};
             focusProcess(world, 40);
         },
         {.focus = "My App[40]"}},
        {"a process that is no application: its process name",
         [](sim::World& world) {
             world.processes = {namedProcess(300, "coreauthd")};
             focusProcess(world, 300);
         },
         {.focus = "coreauthd[300]"}},
        {"a process name that is not UTF-8 is repaired",
         [](sim::World& world) {
             // The byte 0xFF cannot occur in UTF-8, so it is replaced by U+FFFD, whose three bytes
             // are expected here. The rest of the name is kept.
             world.processes = {namedProcess(300, "ab\xFF")};
             focusProcess(world, 300);
         },
         {.focus = "ab\xEF\xBF\xBD[300]"}},
        {"a process whose name cannot be read",
         [](sim::World& world) {
             world.processes = {namedProcess(301, std::nullopt)};
             focusProcess(world, 301);
         },
         {.focus = "?[301]"}},
    });
}

// The status is printed whenever no process number comes out, so error(0) means the query
// succeeded but its value was missing, of the wrong kind, or an element without a process. A
// failing status wins over a value: the element of process 77 that comes with -25211 is not named.
TEST_F(InputState, FocusReportsTheQueryStatusWhenItGivesNoProcess)
{
    expectStates({
        {"failing query", [](sim::World& world) { answerFocus(world, {-25204, std::monostate{}}); },
         {.focus = "error(-25204)"}},
        {"failing query with a value",
         [](sim::World& world) { answerFocus(world, {-25211, sim::ElementIndex{sim::addElement({77, {}})}}); },
         {.focus = "error(-25211)"}},
        {"no value", [](sim::World& world) { answerFocus(world, {0, std::monostate{}}); }, {.focus = "error(0)"}},
        {"a text", [](sim::World& world) { answerFocus(world, {0, std::string("TextEdit")}); }, {.focus = "error(0)"}},
        {"another kind", [](sim::World& world) { answerFocus(world, {0, platform::OtherAttributeValue{}}); },
         {.focus = "error(0)"}},
        {"an element without process",
         [](sim::World& world) { answerFocus(world, {0, sim::ElementIndex{sim::addElement({std::nullopt, {}})}}); },
         {.focus = "error(0)"}},
    });
}

TEST_F(InputState, TopWindowIsTheOwnerOfTheFirstLayerZeroWindowOnly)
{
    // Returns a setUp function for one window list. The list is captured by copy, because the
    // returned function runs later, after this call's argument is gone.
    auto withWindows = [](std::optional<Value> list) {
        return [list](sim::World& world) {
            world.applications = {TEXT_EDIT};
            world.windowList = list;
        };
    };
    // A window that would be reported as com.apple.TextEdit[77] if it were reached. Cases that put
    // it after, or before, a faulty entry use it to show whether the search stopped or the list
    // was refused.
    const Value textEditWindow = window(integerValue(0), integerValue(77));
    // The owner 4294967373 is 2 to the 32nd plus 77; cut down to 32 bits it would become 77 and
    // wrongly name TextEdit. A malformed entry spoils the whole list even when it follows a good
    // window, so the shape of the list is settled before any window is chosen. A real 0.0 or the
    // text "0" does not count as layer 0.
    expectStates({
        {"entries without an integer layer 0 are passed over",
         withWindows(windows({window(std::nullopt, integerValue(5)), window(platform::realValue(0.0), integerValue(5)),
                              window(textValue("0"), integerValue(5)), window(integerValue(3), integerValue(5)),
                              textEditWindow})),
         {.topWindow = "com.apple.TextEdit[77]"}},
        {"first layer-0 window without owner: later ones are not tried",
         withWindows(windows({window(integerValue(0), std::nullopt), textEditWindow})), {}},
        {"an owner that is no integer", withWindows(windows({window(integerValue(0), textValue("77"))})), {}},
        {"an owner beyond 32 bits", withWindows(windows({window(integerValue(0), integerValue(4294967373))})), {}},
        {"no layer-0 window", withWindows(windows({window(integerValue(25), integerValue(77))})), {}},
        {"an entry that is no dictionary", withWindows(windows({textEditWindow, integerValue(1)})), {}},
        {"a dictionary with a key that is no text",
         withWindows(windows({textEditWindow, dictionary({{integerValue(1), integerValue(0)}})})), {}},
        {"no list but a dictionary", withWindows(textEditWindow), {}},
        {"no answer", withWindows(std::nullopt), {}},
    });
}

TEST_F(InputState, SecureInputNamesItsHolderElseSaysOnOrOff)
{
    // Process 88 can be named in each of these cases, so a result of on or off means that the
    // holder's number was refused, not that its name was unknown.
    auto session = [](std::optional<Value> dictionaryValue, bool on) {
        return [dictionaryValue, on](sim::World& world) {
            world.sessionDictionary = dictionaryValue;
            world.secureInput = on;
            world.processes = {namedProcess(88, "loginwindow")};
        };
    };
    // Only a positive integer names a holder; 0, -1 and a text fall back to the on/off test. The
    // last case contains a valid holder, but one key that is no text makes the whole dictionary
    // unusable, so it reads as on.
    expectStates({
        {"holder named", session(secureInputPid(integerValue(88)), true), {.secureInput = "loginwindow[88]"}},
        {"holder 0 while on", session(secureInputPid(integerValue(0)), true), {.secureInput = "on"}},
        {"negative holder while off", session(secureInputPid(integerValue(-1)), false), {.secureInput = "off"}},
        {"holder as a text while on", session(secureInputPid(textValue("88")), true), {.secureInput = "on"}},
        {"no entry while on", session(dictionary({}), true), {.secureInput = "on"}},
        {"no session while off", session(std::nullopt, false), {.secureInput = "off"}},
        {"a session keyed by numbers",
         session(dictionary({{integerValue(1), integerValue(88)}, {textValue("kCGSSessionSecureInputPID"), integerValue(88)}}),
                 true),
         {.secureInput = "on"}},
    });
}

TEST_F(InputState, InputSourceKeyModifiersAndPermissions)
{
    expectStates({
        {"no input source: the field is left out",
         [](sim::World& world) { world.inputSourceId = std::nullopt; }, {.input = std::nullopt}},
        {"no layout", [](sim::World& world) {
             // The layout is loaded and then made unavailable, so only the missing layout can
             // explain the placeholder for the V key.
             sim::useUsLayout();
             world.layoutAvailable = false;
         },
         {}},
        {"V types nothing", [](sim::World& world) { world.translations[9] = {0, u""}; }, {}},
        {"V on another layout",
         [](sim::World& world) { world.translations[9] = {0, u"\u043C"}; }, // Cyrillic em
         {.vKey = "\"\xD0\xBC\""}},
        {"held keys in fixed order, other bits ignored",
         [](sim::World& world) {
             // Bits that stand for no named modifier, such as 0x100, add nothing to the list.
             world.hidFlags = platform::kCGEventFlagMaskAlphaShift | platform::kCGEventFlagMaskSecondaryFn |
                              platform::kCGEventFlagMaskControl | platform::kCGEventFlagMaskAlternate | 0x100;
         },
         {.held = "option,control,fn,capslock"}},
        {"caps lock alone", [](sim::World& world) { world.hidFlags = platform::kCGEventFlagMaskAlphaShift; },
         {.held = "capslock"}},
        {"neither permission", [](sim::World& world) {
             // The two permissions are separate fields, and the case after this one shows post
             // access missing while trust remains.
             world.trusted = false;
             world.postAccess = false;
         },
         {.trusted = "0", .postAccess = "0"}},
        {"trusted without post access", [](sim::World& world) { world.postAccess = false; }, {.postAccess = "0"}},
    });
}

// The output is read line by line, so a line break inside a name would look like a new record.
// Line feed, carriage return and the line separator U+2028 each become one space.
TEST_F(InputState, NamesFromOtherProgramsCannotStartALineOfTheirOwn)
{
    expectStates({
        {"a line feed in the frontmost name",
         [](sim::World& world) {
             // If the break were kept, the second half would read as a STATE line with a front
             // field of its own.
             world.frontmost = RunningApplication{12, std::nullopt, "Evil\nSTATE front=forged", std::nullopt};
         },
         {.front = "Evil STATE front=forged[12]"}},
        {"a line separator and a carriage return in a process name",
         [](sim::World& world) {
             // The literal is split after the escape because a hexadecimal escape takes in every
             // following hex digit, and the letter b is one. The three bytes before the split are
             // one character and become one space.
             world.processes = {namedProcess(300, "a\xE2\x80\xA8" "b\rc")};
             focusProcess(world, 300);
         },
         {.focus = "a b c[300]"}},
    });
}

} // namespace
