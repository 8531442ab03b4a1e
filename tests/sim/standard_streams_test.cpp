// Output that cannot be written, input that cannot be read: what each command still does, and
// the status it ends with.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>

#include "fixture.h"
#include "hotkeys/global_hotkeys.h"
#include "state_line.h"

namespace {

using Lines = std::vector<std::string>;

constexpr sim::CGEventFlags CMD = platform::kCGEventFlagMaskCommand;

// A timeline line as it shows when its write failed.
std::string lost(std::string line) { return line.replace(line.find(" out "), 5, " lost "); }

// A port as a socket record holds it: in network byte order in the low 16 bits.
std::uint32_t recordPort(std::uint16_t port)
{
    const unsigned char bytes[2] = {static_cast<unsigned char>(port >> 8), static_cast<unsigned char>(port & 0xFF)};
    std::uint16_t stored = 0;
    std::memcpy(&stored, bytes, sizeof stored);
    return stored;
}

struct LostOutputCase {
    const char* name;
    std::vector<std::string> arguments;
    std::function<void(sim::World&)> setUp;
    std::size_t failsFromLine;
    std::int32_t status;
    Lines timeline;
};

class LostOutput : public SimTest, public ::testing::WithParamInterface<LostOutputCase> {};

TEST_P(LostOutput, FailsTheRunAfterTheWorkIsDone)
{
    GetParam().setUp(world());
    world().standardOutputFailsFromLine = GetParam().failsFromLine;
    EXPECT_EQ(run(GetParam().arguments), GetParam().status);
    EXPECT_EQ(timeline(), GetParam().timeline);
}

void holdsTheClientEnd(sim::World& world)
{
    sim::Process holder;
    holder.pid = 70;
    holder.path = "/usr/bin/app";
    holder.descriptors = {{3, platform::PROX_FDTYPE_SOCKET, platform::SocketFdInfo{platform::SOCKINFO_TCP, recordPort(50000), recordPort(443), 9}}};
    world.processes = {holder};
}

INSTANTIATE_TEST_SUITE_P(
    Table, LostOutput,
    ::testing::Values(
        // The text is typed whole; only the report of it is lost.
        LostOutputCase{"TypedTextStaysTyped",
                       {"--type"},
                       [](sim::World& world) { world.standardInput = "hi"; },
                       0,
                       1,
                       {"0 post 0 down flags=0x0 text=hi", "0 post 0 up flags=0x0 text=hi", "0 sleep 2000",
                        lost(stateLine(2000))}},
        // A status of its own says more than the lost line.
        LostOutputCase{"UntrustedKeepsItsStatus",
                       {"--type"},
                       [](sim::World& world) { world.trusted = false; },
                       0,
                       2,
                       {lost(stateLine(0, {.trusted = "0"}))}},
        // Once a line is lost, the ones after it are not written either: a reader must not
        // see a report with a hole in it.
        LostOutputCase{"PeerReportWithAHole",
                       {"--peer", "50000", "443"},
                       holdsTheClientEnd,
                       1,
                       1,
                       {"0 out PID 70", "0 lost SESSION 501", "0 lost IMAGE /usr/bin/app", "0 lost SELF_SESSION 501"}},
        LostOutputCase{"KeyPositions",
                       {"--key-positions", "a", "b"},
                       [](sim::World&) { sim::useUsLayout(); },
                       0,
                       1,
                       {"0 lost a a", "0 lost b b"}},
        LostOutputCase{"Unsupported",
                       {"--watch-release", "Space"},
                       [](sim::World&) {},
                       0,
                       1,
                       {"0 lost UNSUPPORTED"}},
        // Nobody would hear of the release: the watch is not begun.
        LostOutputCase{"WatchReady",
                       {"--watch-release", "Cmd+Space"},
                       [](sim::World& world) { world.hidFlags = CMD; },
                       0,
                       1,
                       {"0 lost READY"}},
        LostOutputCase{"Released",
                       {"--watch-release", "Cmd+Space"},
                       [](sim::World& world) { world.hidFlagsFrom = {{20'000, 0}}; world.hidFlags = CMD; },
                       1,
                       1,
                       {"0 out READY", "0 sleep 20000", "20000 lost RELEASED"}},
        LostOutputCase{"HotkeysReady",
                       {"--hotkeys", "Cmd+K"},
                       [](sim::World&) {},
                       0,
                       1,
                       {"0 lost READY"}},
        // The first press that cannot be reported ends the listening.
        LostOutputCase{"Pressed",
                       {"--hotkeys", "Cmd+K", "Cmd+J"},
                       [](sim::World& world) {
                           world.hotKeyPresses = {{0, {korvane::HOTKEY_SIGNATURE, 1}},
                                                  {0, {korvane::HOTKEY_SIGNATURE, 0}},
                                                  {0, {korvane::HOTKEY_SIGNATURE, 1}}};
                       },
                       2,
                       1,
                       {"0 out READY", "0 out PRESSED 1", "0 lost PRESSED 0"}}),
    [](const ::testing::TestParamInfo<LostOutputCase>& testCase) { return std::string(testCase.param.name); });

TEST_F(SimTest, AnUnreadableInputIsReportedAndNothingIsTyped)
{
    world().standardInput = "partly read";
    world().standardInputError = "Is a directory";
    EXPECT_EQ(run({"--type"}), 1);
    EXPECT_EQ(timeline(), Lines{"0 err --type: cannot read standard input: Is a directory\\n"});
    EXPECT_EQ(world().eventsCreated, 0);
}

TEST_F(SimTest, ReleaseWatchEndsWhenNobodyReadsItsOutputAnyMore)
{
    world().hidFlags = CMD;
    world().standardOutputGoneFromUs = 30'000;
    EXPECT_EQ(run({"--watch-release", "Cmd+Space"}), 1);
    EXPECT_EQ(timeline(), (Lines{"0 out READY", "0 sleep 20000", "20000 sleep 20000"}));
}

TEST_F(SimTest, ReleaseWatchFailsWithoutReleasedWhenTheWindowSystemGoesAway)
{
    // A lost connection reads as no modifier held: that is no release.
    world().hidFlags = CMD;
    world().hidFlagsFrom = {{40'000, 0}};
    world().keyboardLostFromUs = 40'000;
    EXPECT_EQ(run({"--watch-release", "Cmd+Space"}), 1);
    EXPECT_EQ(timeline(), (Lines{"0 out READY", "0 sleep 20000", "20000 sleep 20000"}));
}

TEST_F(SimTest, HotkeysFailWhenTheWindowSystemGoesAway)
{
    world().hotKeyPresses = {{0, {korvane::HOTKEY_SIGNATURE, 0}}};
    world().keyboardLostFromUs = 0;
    EXPECT_EQ(run({"--hotkeys", "Cmd+K"}), 1);
    EXPECT_EQ(timeline(), (Lines{"0 out READY", "0 out PRESSED 0"}));
}

TEST_F(SimTest, HotkeysWhoseReadyIsLostListenToNothing)
{
    world().standardOutputFailsFromLine = 0;
    EXPECT_EQ(run({"--hotkeys", "Cmd+K"}), 1);
    EXPECT_FALSE(world().inputWatcherStarted);
    EXPECT_FALSE(world().eventLoopRan);
}

} // namespace
