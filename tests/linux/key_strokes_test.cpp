// Plans of key presses on keymaps the helper cannot change, played back through xkbcommon as
// a client reads them (the keys' state, and the locale's compose sequences for dead keys).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <variant>

#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon.h>

#include "platform/linux/key_strokes.h"

namespace {

using platform::linux_backend::Chord;
using platform::linux_backend::KeyAction;
using platform::linux_backend::MODIFIER_CONTROL;
using platform::linux_backend::MODIFIER_SHIFT;
using platform::linux_backend::planChord;
using platform::linux_backend::planText;
using platform::linux_backend::TextKeys;
using platform::linux_backend::UntypableCharacter;

// Owns one xkbcommon context and the keymap compiled in it, and drops both references at the end
// of the scope. A layout that does not compile leaves keymap null, so a test that could meet this
// checks it first.
struct Keymap {
    xkb_context* context = nullptr;
    xkb_keymap* keymap = nullptr;
    explicit Keymap(const char* layout, const char* variant = "")
    {
        context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
        xkb_rule_names names{"evdev", "pc105", layout, variant, ""};
        keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    }
    ~Keymap()
    {
        xkb_keymap_unref(keymap);
        xkb_context_unref(context);
    }
};

// What a client that reads these keys types: symbols of the keys going down, through the
// compose sequences of the locale.
std::u32string playBack(xkb_keymap* keymap, xkb_layout_index_t group, const std::vector<KeyAction>& actions)
{
    xkb_state* state = xkb_state_new(keymap);
    // The group goes in as the locked layout, the last argument, so it stays in force while keys
    // go down and up.
    xkb_state_update_mask(state, 0, 0, 0, 0, 0, group);
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    xkb_compose_table* table = xkb_compose_table_new_from_locale(context, "C.UTF-8", XKB_COMPOSE_COMPILE_NO_FLAGS);
    xkb_compose_state* compose = table ? xkb_compose_state_new(table, XKB_COMPOSE_STATE_NO_FLAGS) : nullptr;
    std::u32string typed;
    for (const KeyAction& action : actions) {
        // xkb keycodes are evdev codes plus 8: evdev 47 is keycode 55.
        const xkb_keycode_t key = action.code + 8;
        if (action.down) {
            // The symbol is read before this key changes the state, so it reflects only the
            // modifiers pressed earlier in the plan.
            const xkb_keysym_t sym = xkb_state_key_get_one_sym(state, key);
            bool composing = false;
            // Compose ignores modifier symbols, so a Shift pressed between a dead key and its
            // letter does not break the sequence; such a key goes on to the plain path below,
            // where it yields no character.
            if (compose && xkb_compose_state_feed(compose, sym) == XKB_COMPOSE_FEED_ACCEPTED) {
                switch (xkb_compose_state_get_status(compose)) {
                case XKB_COMPOSE_COMPOSING: composing = true; break;
                case XKB_COMPOSE_COMPOSED:
                    typed += xkb_keysym_to_utf32(xkb_compose_state_get_one_sym(compose));
                    // Without the reset the finished sequence would still be the state's current
                    // one when the next key is looked at.
                    xkb_compose_state_reset(compose);
                    composing = true;
                    break;
                // A key that starts no sequence, or cancels one, counts as a plain key. A dead key
                // followed by the wrong letter thus loses its accent here, and the comparison with
                // the wanted text fails.
                default: break;
                }
            }
            if (!composing) {
                // Zero means the key types no character, as with Shift. Return reads as a carriage
                // return, which the tests write as a line feed.
                const char32_t character = xkb_state_key_get_utf32(state, key);
                if (character != 0)
                    typed += character == U'\r' ? U'\n' : character;
            }
        }
        xkb_state_update_key(state, key, action.down ? XKB_KEY_DOWN : XKB_KEY_UP);
    }
    // Every modifier the plan presses must be released by its end, or it would alter whatever is
    // typed next.
    EXPECT_EQ(xkb_state_serialize_mods(state, XKB_STATE_MODS_DEPRESSED), 0u) << "a modifier is left down";
    xkb_compose_state_unref(compose);
    xkb_compose_table_unref(table);
    xkb_context_unref(context);
    xkb_state_unref(state);
    return typed;
}

// Decodes UTF-8 for the literals of these tests. It expects well-formed input: neither
// continuation bytes nor the end of the text is checked.
std::u32string toUtf32(const std::string& text)
{
    std::u32string out;
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for two, three or
        // four bytes. For é, bytes C3 A9, this gives 3, and the loop then makes (3 << 6) | 0x29 =
        // 0xE9.
        char32_t code = length == 1 ? lead : lead & (0x3F >> (length - 1));
        for (int k = 1; k < length; ++k)
            code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        out += code;
        i += length;
    }
    return out;
}

// One text to type on one layout. The name becomes the suffix of the test's name, so it may hold
// only letters, digits and underscores.
struct TypedCase {
    const char* name;
    const char* layout;
    const char* variant;
    xkb_layout_index_t group;
    const char* text;
};

class KeyStrokesTyping : public ::testing::TestWithParam<TypedCase> {};

TEST_P(KeyStrokesTyping, TheClientReadsTheTextExactly)
{
    // planText is given no locale, so the environment names the one whose compose table playBack
    // loads.
    setenv("LANG", "C.UTF-8", 1);
    const TypedCase& c = GetParam();
    Keymap keymap(c.layout, c.variant);
    ASSERT_NE(keymap.keymap, nullptr);
    const std::u32string text = toUtf32(c.text);
    auto plan = planText(keymap.keymap, c.group, text);
    // The streamed message is evaluated only when the assertion fails, so the std::get in it meets
    // a plan that does hold an UntypableCharacter.
    ASSERT_TRUE(std::holds_alternative<TextKeys>(plan)) << "untypable at " << std::get<UntypableCharacter>(plan).index;
    const TextKeys& keys = std::get<TextKeys>(plan);
    // There is one end for each character, not for each key press: a character typed with a dead
    // key and a letter still has a single entry.
    EXPECT_EQ(keys.characterEnds.size(), text.size());
    EXPECT_EQ(playBack(keymap.keymap, c.group, keys.actions), text);
}

// Groups count from 0, so the Russian text on "us,ru" is planned and read in group 1.
INSTANTIATE_TEST_SUITE_P(
    Layouts, KeyStrokesTyping,
    ::testing::Values(
        TypedCase{"us", "us", "", 0, "Hello, World! 1234567890 ~`!@#$%^&*()_+-=[]{};':\"\\|,./<>?\tnew\nline"},
        TypedCase{"de", "de", "", 0, "Grüße aus Köln: Äpfel, Öl & Übermut — ß, 1/2 {[]} @ € µ ~ \\ |"},
        TypedCase{"fr_dead_keys", "fr", "", 0, "Où êtes-vous ? À côté du château, très près. ça va ! ë ï ô û"},
        TypedCase{"de_dead_keys", "de", "", 0, "Crème brûlée, à la carte, café"},
        TypedCase{"ru_second_group", "us,ru", "", 1, "Привет, мир! Ёлка и съешь"},
        TypedCase{"dvorak", "us", "dvorak", 0, "The quick brown fox jumps over the lazy dog."}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(KeyStrokes, ATextWithACharacterNoKeyTypesIsRefusedAtThatCharacter)
{
    setenv("LANG", "C.UTF-8", 1);
    struct Case {
        const char* layout;
        const char* text;
        char32_t character;
        std::size_t index;
    };
    // The index counts characters, not UTF-8 bytes: in "straße" the ß is at 4. In "abc д" the
    // keymap does have the Cyrillic letter, but only in group 1, and the plan is asked for group
    // 0, so it is refused.
    for (const Case& c : {Case{"us", "price: 5€", U'€', 8}, Case{"us", "straße", U'ß', 4},
                          Case{"de", "ok 😀", U'😀', 3}, Case{"us,ru", "abc д", U'д', 4},
                          Case{"fr", "Ça", U'Ç', 0}, Case{"de", "señor", U'ñ', 2}}) {
        Keymap keymap(c.layout);
        auto plan = planText(keymap.keymap, 0, toUtf32(c.text));
        ASSERT_TRUE(std::holds_alternative<UntypableCharacter>(plan)) << c.layout << " " << c.text;
        EXPECT_EQ(std::get<UntypableCharacter>(plan).character, c.character) << c.text;
        EXPECT_EQ(std::get<UntypableCharacter>(plan).index, c.index) << c.text;
    }
}

TEST(KeyStrokes, CharactersTypedWithADeadKeyAreMarked)
{
    setenv("LANG", "C.UTF-8", 1);
    struct Case {
        const char* layout;
        const char* text;
        std::vector<bool> composed;
    };
    // The flags follow the characters of the text. On the French layout ê needs a dead key and is
    // marked, while the é at index 5 has a key of its own and is not.
    for (const Case& c : {Case{"de", "Crème!", {false, false, true, false, false, false}},
                          Case{"fr", "être é", {true, false, false, false, false, false}},
                          Case{"us", "a\nb", {false, false, false}}}) {
        Keymap keymap(c.layout);
        auto plan = planText(keymap.keymap, 0, toUtf32(c.text));
        ASSERT_TRUE(std::holds_alternative<TextKeys>(plan)) << c.text;
        EXPECT_EQ(std::get<TextKeys>(plan).composed, c.composed) << c.layout << " " << c.text;
    }
}

TEST(KeyStrokes, ControlLettersTakeTheLettersKeyElseTheUsPosition)
{
    // X keycodes of the US positions of V and C, with the letters they have there.
    constexpr std::uint8_t VK_V = 55;
    constexpr std::uint8_t VK_C = 54;
    constexpr std::uint16_t LEFT_CTRL = 29;
    constexpr std::uint16_t LEFT_SHIFT = 42;
    // Evdev codes of the keys: V sits at 47 on a PC keyboard, Dvorak has v at 52 (the US period
    // key) and c at 23 (the US i key); the Russian layout has no Latin letter and keeps 47.
    struct Case {
        const char* layout;
        const char* variant;
        std::uint8_t key;
        std::uint16_t expected;
    };
    // A key given as X keycode 55 is evdev 55 - 8 = 47. That is the answer when the layout has no
    // key for the letter, as with "ru"; on Dvorak the letter wins and v gives 52.
    for (const Case& c : {Case{"us", "", VK_V, 47}, Case{"us", "dvorak", VK_V, 52}, Case{"us", "dvorak", VK_C, 23},
                          Case{"ru", "", VK_V, 47}, Case{"de", "", VK_V, 47}}) {
        Keymap keymap(c.layout, c.variant);
        const char32_t letter = c.key == VK_V ? U'v' : U'c';
        auto chord = planChord(keymap.keymap, 0, Chord{MODIFIER_CONTROL, c.key, letter});
        ASSERT_TRUE(chord) << c.layout;
        // The modifier goes down before the key and up after it, so the client sees the key with
        // Control held.
        EXPECT_EQ(*chord, (std::vector<KeyAction>{{LEFT_CTRL, true}, {c.expected, true}, {c.expected, false}, {LEFT_CTRL, false}}))
            << c.layout << " " << c.variant;
    }
    Keymap us("us");
    // The letter stays a lowercase v although Shift is held: Shift comes from the modifiers alone.
    // Modifiers are released in the reverse of the order they were pressed.
    auto shifted = planChord(us.keymap, 0, Chord{MODIFIER_CONTROL | MODIFIER_SHIFT, VK_V, U'v'});
    EXPECT_EQ(*shifted, (std::vector<KeyAction>{{LEFT_CTRL, true}, {LEFT_SHIFT, true}, {47, true}, {47, false},
                                                {LEFT_SHIFT, false}, {LEFT_CTRL, false}}));
}

} // namespace
