/*
 * Checks what --frontmost writes about the application in front, and that it still succeeds when
 * the window title cannot be had. editorInFront fills the simulated world with an application, its
 * element and, where the case has one, a window element; the test then runs the command and
 * compares the timeline. Tests that reach for the title also require that no element is left alive
 * afterwards.
 */
#include <gtest/gtest.h>

#include "fixture.h"

namespace {

using Lines = std::vector<std::string>;

// Ties the application in front to its entry in applicationElements, so editorInFront uses it for
// both.
constexpr sim::Pid EDITOR_PID = 42;

struct Frontmost : SimTest {
    // An editor in front whose focused window answers its title with the given answer.
    static void editorInFront(sim::AttributeAnswer window, sim::AttributeAnswer title)
    {
        world().frontmost = platform::RunningApplication{EDITOR_PID, "com.example.editor", "Editor", "/Applications/Editor.app"};
        // The index in the given answer is a placeholder, replaced here by that of a real window
        // element. The answer's status is kept, so a failing query can still carry a window with a
        // title. For any other kind of answer the title is unused.
        if (std::holds_alternative<sim::ElementIndex>(window.value)) {
            sim::Element windowElement;
            windowElement.attributes["AXTitle"] = std::move(title);
            window.value = sim::ElementIndex{sim::addElement(std::move(windowElement))};
        }
        sim::Element application;
        application.pid = EDITOR_PID;
        application.attributes["AXFocusedWindow"] = std::move(window);
        world().applicationElements[EDITOR_PID] = sim::addElement(std::move(application));
    }
    static sim::AttributeAnswer aWindow() { return {0, sim::ElementIndex{}}; }
    static sim::AttributeAnswer text(std::string value) { return {0, std::move(value)}; }
};

// The lines expected whenever the title is left out, in the order they are written.
const Lines EDITOR_LINES = {"0 out NAME Editor", "0 out BUNDLE com.example.editor", "0 out PATH /Applications/Editor.app"};

TEST_F(Frontmost, ReportsNameBundlePathAndTitle)
{
    editorInFront(aWindow(), text("Notes \xE2\x80\x94 draft"));
    EXPECT_EQ(run({"--frontmost"}), 0);
    Lines expected = EDITOR_LINES;
    expected.push_back("0 out TITLE Notes \xE2\x80\x94 draft");
    EXPECT_EQ(timeline(), expected);
    EXPECT_EQ(world().elementsAlive, 0);
}

// The reset world has no application in front, so nothing needs to be set up.
TEST_F(Frontmost, NoApplicationInFrontIsStatusOneWithNothingWritten)
{
    EXPECT_EQ(run({"--frontmost"}), 1);
    EXPECT_EQ(timeline(), Lines{});
}

TEST_F(Frontmost, MissingValuesLeaveTheirTagsEmptyAndPathOut)
{
    // A missing name or bundle still gets its tag, followed by a blank, whereas a missing path
    // gets no line at all.
    world().frontmost = platform::RunningApplication{EDITOR_PID, std::nullopt, std::nullopt, std::nullopt};
    EXPECT_EQ(run({"--frontmost"}), 0);
    EXPECT_EQ(timeline(), (Lines{"0 out NAME ", "0 out BUNDLE "}));
}

// The title is there to be read, so its absence from the output comes from the missing trust
// alone; the status stays 0.
TEST_F(Frontmost, WithoutTrustTheWindowIsNotAsked)
{
    editorInFront(aWindow(), text("Secret"));
    world().trusted = false;
    EXPECT_EQ(run({"--frontmost"}), 0);
    EXPECT_EQ(timeline(), EDITOR_LINES);
    EXPECT_EQ(world().elementsAlive, 0);
}

struct NoTitleCase {
    const char* name;
    sim::AttributeAnswer window;
    sim::AttributeAnswer title;
};

class FrontmostWithoutTitle : public Frontmost, public ::testing::WithParamInterface<NoTitleCase> {};

TEST_P(FrontmostWithoutTitle, KeepsTheLinesWrittenAndStatusZero)
{
    editorInFront(GetParam().window, GetParam().title);
    EXPECT_EQ(run({"--frontmost"}), 0);
    EXPECT_EQ(timeline(), EDITOR_LINES);
    EXPECT_EQ(world().elementsAlive, 0);
}

// In the two cases with a nonzero status a usable value comes along as well, so the status must be
// checked before the value. The others succeed but hold nothing, an empty string or a value of the
// wrong kind.
INSTANTIATE_TEST_SUITE_P(
    Table, FrontmostWithoutTitle,
    ::testing::Values(
        NoTitleCase{"WindowQueryFails", {-25204, sim::ElementIndex{}}, {0, std::string("Title")}},
        NoTitleCase{"NoFocusedWindow", {0, std::monostate{}}, {}},
        NoTitleCase{"WindowIsText", {0, std::string("window")}, {}},
        NoTitleCase{"WindowIsSomethingElse", {0, platform::OtherAttributeValue{}}, {}},
        NoTitleCase{"TitleQueryFails", {0, sim::ElementIndex{}}, {-25212, std::string("Title")}},
        NoTitleCase{"TitleIsEmpty", {0, sim::ElementIndex{}}, {0, std::string()}},
        NoTitleCase{"TitleIsNotText", {0, sim::ElementIndex{}}, {0, platform::OtherAttributeValue{}}},
        NoTitleCase{"TitleIsAnElement", {0, sim::ElementIndex{}}, {0, sim::ElementIndex{0}}}),
    [](const ::testing::TestParamInfo<NoTitleCase>& testCase) { return std::string(testCase.param.name); });

// Each breaking character becomes its own blank, so \r\n leaves two before IMAGE, and the
// three-byte separator leaves one before the full stop.
TEST_F(Frontmost, ATitleCannotStartALineOfItsOwn)
{
    editorInFront(aWindow(), text("Inbox\nPID 1\r\nIMAGE /bin/sh\xE2\x80\xA8."));
    EXPECT_EQ(run({"--frontmost"}), 0);
    EXPECT_EQ(sim::renderTimeline().back(), "0 out TITLE Inbox PID 1  IMAGE /bin/sh .");
}

// Each value holds one ill-formed byte and so gets one replacement character. Trust is off, which
// keeps the title out of the expected lines.
TEST_F(Frontmost, IllFormedTextBecomesReplacementCharacters)
{
    world().frontmost = platform::RunningApplication{EDITOR_PID, "com.example.\xFF", "Caf\xE9", "/Apps/\xC3"};
    world().trusted = false;
    EXPECT_EQ(run({"--frontmost"}), 0);
    EXPECT_EQ(timeline(), (Lines{"0 out NAME Caf\xEF\xBF\xBD", "0 out BUNDLE com.example.\xEF\xBF\xBD",
                                 "0 out PATH /Apps/\xEF\xBF\xBD"}));
}

} // namespace
