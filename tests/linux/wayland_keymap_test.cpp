// The keymap of the helper's own virtual keyboard, built on real xkbcommon keymaps: the
// user's keys stay, missing characters go on spare keycodes, kept bindings are reused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fstream>
#include <sstream>

#include "platform/linux/wayland/layouts.h"
#include "platform/linux/wlroots/typing_keymap.h"

namespace {

using platform::wlroots::Binding;
using platform::wlroots::KeymapRef;

struct Keymaps : ::testing::Test {
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    KeymapRef user;
    void SetUp() override
    {
        xkb_rule_names names{"evdev", "pc105", "us", "", ""};
        user = KeymapRef(xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS));
        ASSERT_TRUE(user);
    }
    void TearDown() override { xkb_context_unref(context); }
};

TEST_F(Keymaps, TheUsersKeysStayAndMissingCharactersGoOnSpareKeycodes)
{
    const std::u32string text = U"a€😀ж\n";
    platform::wlroots::KeymapTurn turn = platform::wlroots::buildTurn(context, user.get(), text, {});
    ASSERT_TRUE(turn.keymap);
    EXPECT_EQ(turn.placed, text.size());
    EXPECT_FALSE(turn.rebinds);
    // "a" and Return where the US layout has them; the rest on keycodes within 8-255.
    EXPECT_EQ(platform::wlroots::findStroke(turn.keymap.get(), U'a')->keycode, 38u);
    EXPECT_EQ(platform::wlroots::findStroke(turn.keymap.get(), U'\n')->keycode, 36u);
    for (char32_t character : {U'€', U'😀', U'ж'}) {
        std::optional<platform::wlroots::Stroke> stroke = platform::wlroots::findStroke(turn.keymap.get(), character);
        ASSERT_TRUE(stroke) << static_cast<std::uint32_t>(character);
        EXPECT_GE(stroke->keycode, 8u);
        EXPECT_LE(stroke->keycode, 255u);
        EXPECT_FALSE(platform::wlroots::findStroke(user.get(), character));
    }
    // Two characters a keycode: three missing ones take two keycodes.
    EXPECT_EQ(turn.bindings.size(), 2u);
}

TEST_F(Keymaps, KeptBindingsAreReusedAndReboundOnlyWhenTheRoomIsNeeded)
{
    platform::wlroots::KeymapTurn first = platform::wlroots::buildTurn(context, user.get(), std::u32string(U"€ж"), {});
    // The same characters again: the same keymap, nothing rebound.
    platform::wlroots::KeymapTurn again = platform::wlroots::buildTurn(context, user.get(), std::u32string(U"ж€"), first.bindings);
    EXPECT_EQ(again.bindings, first.bindings);
    EXPECT_EQ(again.text, first.text);
    EXPECT_FALSE(again.rebinds);
    // More characters than the spare keycodes hold: the text goes in turns, and a later turn
    // rebinds the kept keycodes it does not need.
    std::u32string many;
    for (char32_t character = 0x4E00; character < 0x4E00 + 600; ++character)
        many.push_back(character);
    platform::wlroots::KeymapTurn full = platform::wlroots::buildTurn(context, user.get(), many, first.bindings);
    ASSERT_TRUE(full.keymap);
    EXPECT_GT(full.placed, 100u);
    EXPECT_LT(full.placed, many.size());
    EXPECT_TRUE(full.rebinds);
    platform::wlroots::KeymapTurn next =
        platform::wlroots::buildTurn(context, user.get(), std::u32string_view(many).substr(full.placed), full.bindings);
    ASSERT_TRUE(next.keymap);
    EXPECT_TRUE(next.rebinds);
    EXPECT_TRUE(platform::wlroots::findStroke(next.keymap.get(), many[full.placed]));
}

TEST_F(Keymaps, BindingsThatAreNotOursToKeepAreDropped)
{
    const std::vector<Binding> kept = {
        {38, U"€"},    // the A key: not spare
        {300, U"ж"},   // beyond what Xwayland passes
        {0, U"ж"},
    };
    platform::wlroots::KeymapTurn turn = platform::wlroots::buildTurn(context, user.get(), std::u32string(U"a"), kept);
    ASSERT_TRUE(turn.keymap);
    EXPECT_TRUE(turn.bindings.empty());
    EXPECT_EQ(platform::wlroots::findStroke(turn.keymap.get(), U'a')->keycode, 38u);
}

TEST(SeatLayout, IsNamedFromTheRegistrysDescriptions)
{
    std::ifstream file("/usr/share/X11/xkb/rules/evdev.xml");
    std::ostringstream registry;
    registry << file.rdbuf();
    ASSERT_FALSE(registry.str().empty());
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"English (US)", "xkb:us"},
        {"German", "xkb:de"},
        {"German (no dead keys)", "xkb:de(nodeadkeys)"},
        {"Russian", "xkb:ru"},
        {"no such layout", std::nullopt},
    };
    for (const auto& [description, id] : cases)
        EXPECT_EQ(platform::wayland::sourceIdForDescription(registry.str(), description), id) << description;
}

} // namespace
