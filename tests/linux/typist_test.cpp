// The typist that GNOME, KDE and the kernel keyboard share, driven in-process on a real keymap
// with a sender that records the keys (and fails when told): what it holds, what it lets go.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <span>
#include <string>
#include <vector>

#include <xkbcommon/xkbcommon.h>

#include "platform/linux/typist.h"

namespace {

using namespace platform::linux_backend;

struct Recorder {
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    xkb_keymap* keymap = nullptr;
    std::vector<KeyAction> sent;
    // The keys of each send, and how many keys had gone out at each flush.
    std::vector<std::vector<KeyAction>> batches;
    std::vector<std::size_t> flushedAt;
    int failNextSends = 0;
};
Recorder recorder;

std::optional<CurrentKeymap> keymap() { return CurrentKeymap{recorder.keymap, 0}; }

bool send(std::span<const KeyAction> actions)
{
    if (recorder.failNextSends > 0) {
        --recorder.failNextSends;
        return false;
    }
    recorder.sent.insert(recorder.sent.end(), actions.begin(), actions.end());
    recorder.batches.emplace_back(actions.begin(), actions.end());
    return true;
}

bool flush()
{
    recorder.flushedAt.push_back(recorder.sent.size());
    return true;
}
int noCompositor() { return -1; }

constexpr KeySender RECORDING{nullptr, keymap, send, flush, noCompositor, "no key types U+%04X\n", "no keymap\n", "send failed\n", 0, true};

// The keys still down after what was sent.
std::set<std::uint16_t> downAfter(const std::vector<KeyAction>& actions)
{
    std::set<std::uint16_t> down;
    for (const KeyAction& action : actions)
        action.down ? (void)down.insert(action.code) : (void)down.erase(action.code);
    return down;
}

constexpr std::uint16_t LEFT_CTRL = 29;
constexpr std::uint16_t LEFT_SHIFT = 42;
constexpr std::uint16_t KEY_V = 47;
const Chord CONTROL_V{MODIFIER_CONTROL, KEY_V + 8, U'v'};

class Typist : public ::testing::Test {
protected:
    void SetUp() override { useLayout("us"); }
    void useLayout(const char* layout)
    {
        if (recorder.keymap)
            xkb_keymap_unref(recorder.keymap);
        setenv("LANG", "C.UTF-8", 1);
        xkb_rule_names names{"evdev", "pc105", layout, "", ""};
        recorder.keymap = xkb_keymap_new_from_names(recorder.context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
        ASSERT_NE(recorder.keymap, nullptr);
        recorder.sent.clear();
        recorder.batches.clear();
        recorder.flushedAt.clear();
        recorder.failNextSends = 0;
    }
    void TearDown() override
    {
        xkb_keymap_unref(recorder.keymap);
        recorder.keymap = nullptr;
    }
};

TEST_F(Typist, ATextWithACharacterNoKeyTypesIsRefusedBeforeItsFirstKey)
{
    const KeyOutcome outcome = typistBeginText(RECORDING, U"0123456789abcdef then \U0001F600");
    EXPECT_EQ(outcome.result, KeyResult::untypable);
    EXPECT_EQ(outcome.reason, "no key types U+1F600\n");
    EXPECT_EQ(typistTypeText(RECORDING, 16).result, KeyResult::unavailable);
    EXPECT_TRUE(recorder.sent.empty());
}

TEST_F(Typist, PiecesTypeTheirOwnCharactersAndAChordLeavesASpacedModifierDown)
{
    ASSERT_EQ(typistBeginText(RECORDING, U"aB").result, KeyResult::done);
    ASSERT_EQ(typistTypeText(RECORDING, 1).result, KeyResult::done);
    EXPECT_EQ(recorder.sent, (std::vector<KeyAction>{{30, true}, {30, false}}));
    ASSERT_EQ(typistTypeText(RECORDING, 2).result, KeyResult::done);
    EXPECT_EQ(recorder.sent.size(), 6u);
    recorder.sent.clear();

    // Control as a key of its own, then Control+V: the chord neither presses Control again nor
    // lets it go; its own key-up lets go of V alone.
    ASSERT_EQ(typistModifierKey(RECORDING, MODIFIER_CONTROL, true).result, KeyResult::done);
    ASSERT_EQ(typistChordDown(RECORDING, CONTROL_V).result, KeyResult::done);
    ASSERT_EQ(typistChordUp(RECORDING, CONTROL_V).result, KeyResult::done);
    EXPECT_EQ(downAfter(recorder.sent), std::set<std::uint16_t>{LEFT_CTRL});
    ASSERT_EQ(typistModifierKey(RECORDING, MODIFIER_CONTROL, false).result, KeyResult::done);
    EXPECT_EQ(recorder.sent, (std::vector<KeyAction>{{LEFT_CTRL, true}, {KEY_V, true}, {KEY_V, false}, {LEFT_CTRL, false}}));
}

TEST_F(Typist, AFailedSendLetsGoOfEverythingHeld)
{
    ASSERT_EQ(typistModifierKey(RECORDING, MODIFIER_SHIFT, true).result, KeyResult::done);
    ASSERT_EQ(typistChordDown(RECORDING, CONTROL_V).result, KeyResult::done);
    EXPECT_EQ(downAfter(recorder.sent), (std::set<std::uint16_t>{LEFT_CTRL, LEFT_SHIFT, KEY_V}));
    ASSERT_EQ(typistBeginText(RECORDING, U"xyz").result, KeyResult::done);
    recorder.failNextSends = 1;
    EXPECT_EQ(typistTypeText(RECORDING, 3).result, KeyResult::unavailable);
    EXPECT_TRUE(downAfter(recorder.sent).empty());
    // Nothing is left to let go at the chord's own key-up.
    const std::size_t sent = recorder.sent.size();
    EXPECT_EQ(typistChordUp(RECORDING, CONTROL_V).result, KeyResult::done);
    EXPECT_EQ(recorder.sent.size(), sent);
}

TEST_F(Typist, ABatchThatEndsWithAPieceIsWaitedOnBeforeTheNextPiecesFirstKey)
{
    // Batches of two characters: "abcd" then "efgh". The wait after "cd" comes at the next
    // piece, after the pause between them, and before any key of it; "e" and "f" are waited on
    // at once, and the text's end is flushed.
    ASSERT_EQ(typistBeginText(RECORDING, U"abcdefgh").result, KeyResult::done);
    ASSERT_EQ(typistTypeText(RECORDING, 4).result, KeyResult::done);
    EXPECT_EQ(recorder.sent.size(), 8u);
    EXPECT_EQ(recorder.flushedAt, (std::vector<std::size_t>{4}));
    ASSERT_EQ(typistTypeText(RECORDING, 8).result, KeyResult::done);
    EXPECT_EQ(recorder.flushedAt, (std::vector<std::size_t>{4, 8, 12, 16}));
}

TEST_F(Typist, BatchesEndWithEveryKeyUpAndADeadKeyFollowsWhatTheCompositorHasHandled)
{
    // German: capitals and @ take a modifier held around their key, è, û, é and À a dead key.
    useLayout("de");
    const std::u32string text = U"Größe @ Crème brûlée, À";
    ASSERT_EQ(typistBeginText(RECORDING, text).result, KeyResult::done);
    // The first piece ends right before è.
    ASSERT_EQ(typistTypeText(RECORDING, 10).result, KeyResult::done);
    ASSERT_EQ(typistTypeText(RECORDING, text.size()).result, KeyResult::done);

    // A wait may come after any batch: none may leave a key down for the client to repeat.
    std::vector<KeyAction> sentSoFar;
    for (const std::vector<KeyAction>& batch : recorder.batches) {
        sentSoFar.insert(sentSoFar.end(), batch.begin(), batch.end());
        EXPECT_TRUE(downAfter(sentSoFar).empty());
    }
    EXPECT_TRUE(downAfter(recorder.sent).empty());
    // The keys before each dead key's character are flushed before it.
    // The key of the acute and grave accents, and that of the circumflex.
    constexpr std::uint16_t DEAD_GRAVE = 13, DEAD_CIRCUMFLEX = 41;
    std::size_t deadKeys = 0;
    for (std::size_t i = 0; i < recorder.sent.size(); ++i) {
        const KeyAction& action = recorder.sent[i];
        if (!action.down || (action.code != DEAD_GRAVE && action.code != DEAD_CIRCUMFLEX))
            continue;
        ++deadKeys;
        std::size_t start = i;
        while (start > 0 && recorder.sent[start - 1].down && recorder.sent[start - 1].code == LEFT_SHIFT)
            --start;
        EXPECT_NE(std::find(recorder.flushedAt.begin(), recorder.flushedAt.end(), start), recorder.flushedAt.end())
            << "dead key at " << i;
    }
    EXPECT_EQ(deadKeys, 4u);
    // The text's end is flushed: the run ends only once the compositor has every key.
    EXPECT_EQ(recorder.flushedAt.back(), recorder.sent.size());
}

} // namespace
