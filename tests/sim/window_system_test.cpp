// What the commands do when the window system says it cannot give them what they need.
#include "fixture.h"

namespace {

using Lines = std::vector<std::string>;
using Need = platform::WindowSystemNeed;

struct RefusalCase {
    const char* name;
    Need need;
    std::vector<std::string> arguments;
    // 2 where the command posts events, 1 for the others in the table.
    std::int32_t status;
};

struct WindowSystemRefusal : SimTest, ::testing::WithParamInterface<RefusalCase> {};

TEST_P(WindowSystemRefusal, IsWrittenOnceAsTheOnlyErrorAndNothingIsPromised)
{
    const RefusalCase& c = GetParam();
    world().refusals[c.need] = "why\n";
    // As the backends answer when the window system cannot serve the need.
    world().trusted = c.need != Need::postEvents;
    world().handlerInstallStatus = c.need == Need::hotKeys ? 1 : 0;
    world().frontmost = std::nullopt;
    world().combinedFlags = platform::kCGEventFlagMaskCommand;
    EXPECT_EQ(run(c.arguments), c.status);
    // The escaped newline is the one from the refusal text; a second write would add another entry
    // and fail the comparison.
    EXPECT_EQ(sim::renderTimeline(sim::EntryKind::err), Lines{"0 err why\\n"});
    const Lines out = sim::renderTimeline(sim::EntryKind::out);
    if (c.need == Need::postEvents) {
        // The STATE line still ends the run; nothing was posted.
        ASSERT_EQ(out.size(), 1u);
        EXPECT_TRUE(out[0].starts_with("0 out STATE ")) << out[0];
        EXPECT_EQ(sim::renderTimeline(sim::EntryKind::post), Lines{});
    } else {
        // Not even READY may appear, since a caller would take it as the sign that the watch or
        // the hot keys are in place.
        EXPECT_EQ(out, Lines{});
    }
}

INSTANTIATE_TEST_SUITE_P(
    Needs, WindowSystemRefusal,
    ::testing::Values(RefusalCase{"paste", Need::postEvents, {"--paste"}, 2},
                      RefusalCase{"sendChord", Need::postEvents, {"--send-chord", "ctrl+a"}, 2},
                      RefusalCase{"watchRelease", Need::modifierState, {"--watch-release", "cmd+space"}, 1},
                      RefusalCase{"hotkeys", Need::hotKeys, {"--hotkeys", "ctrl+k"}, 1},
                      RefusalCase{"frontmost", Need::windows, {"--frontmost"}, 1},
                      RefusalCase{"windowSpaces", Need::windows, {"--window-spaces", "3"}, 1}),
    [](const ::testing::TestParamInfo<RefusalCase>& param) { return std::string(param.param.name); });

// The release watcher depends on modifierState, so a refusal stored under postEvents must not
// reach it.
TEST_F(SimTest, ARefusalOfAnotherNeedChangesNothing)
{
    world().refusals[Need::postEvents] = "why\n";
    // Command counts as held from the start and the flags drop to 0 at 40000 virtual microseconds,
    // which is the time on the RELEASED line.
    world().hidFlagsFrom = {{40000, 0}};
    world().hidFlags = platform::kCGEventFlagMaskCommand;
    EXPECT_EQ(run({"--watch-release", "cmd+space"}), 0);
    EXPECT_EQ(sim::renderTimeline(sim::EntryKind::out), (Lines{"0 out READY", "40000 out RELEASED"}));
}

TEST_F(SimTest, TheStateLineSaysHeldKeysAreUnknownWhereTheWindowSystemDoesNotTell)
{
    world().combinedFlags = platform::kCGEventFlagMaskShift;
    world().hidFlags = platform::kCGEventFlagMaskShift;
    // Shift is down in both flag sets, yet the line must show a question mark in its place. This
    // refusal also leaves the status at 0, where a refused postEvents makes the same command end
    // with 2.
    world().refusals[Need::heldKeys] = "not told\n";
    EXPECT_EQ(run({"--paste"}), 0);
    const Lines out = sim::renderTimeline(sim::EntryKind::out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_NE(out[0].find(" held=? "), std::string::npos) << out[0];
    // The reason is the seam's, not a line of the run's.
    EXPECT_EQ(sim::renderTimeline(sim::EntryKind::err), Lines{});
}

} // namespace
