// Binding spare keycodes through XKB, read back with xkbcomp: what changes in the server's
// keymap, and what must not.

#include <algorithm>
#include <cstdio>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include "platform/linux/x11/spare_keys.h"
#include "platform/linux/x11/typing_keymap.h"
#include "x_children.h"
#include "x_fixture.h"

namespace korvane_x11_test {
namespace {

namespace backend = platform::x11;

// The server's whole keymap as xkbcomp writes it out: keycodes, types, actions, symbols.
std::string serverKeymap()
{
    std::string text;
    FILE* pipe = popen("xkbcomp -xkb \"$DISPLAY\" - 2>/dev/null", "r");
    if (!pipe)
        return text;
    char buffer[4096];
    while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe))
        text.append(buffer, got);
    pclose(pipe);
    return text;
}

// The keycodes that the keymap names: xkbcomp writes the symbols of the others as "key <>".
std::map<std::string, unsigned> namedKeycodes(const std::string& keymap)
{
    std::map<std::string, unsigned> codes;
    std::smatch match;
    std::regex codeLine(R"(^\s*<([^>]+)>\s*=\s*(\d+);)");
    std::istringstream in(keymap);
    for (std::string line; std::getline(in, line);)
        if (std::regex_search(line, match, codeLine))
            codes[match[1]] = static_cast<unsigned>(std::stoul(match[2]));
    return codes;
}

// The "key <NAME> { ... };" line of each named keycode that has symbols.
std::map<unsigned, std::string> keyLines(const std::string& keymap)
{
    std::map<std::string, unsigned> codes = namedKeycodes(keymap);
    std::smatch match;
    std::regex keyLine(R"(^\s*key <([^>]+)>)");
    std::map<unsigned, std::string> lines;
    std::istringstream in(keymap);
    for (std::string line; std::getline(in, line);)
        if (std::regex_search(line, match, keyLine) && codes.count(match[1]))
            lines[codes[match[1]]] = line;
    return lines;
}

// Everything in the keymap but the symbols of these keycodes.
std::string keymapWithout(const std::string& keymap, const std::vector<unsigned>& keycodes)
{
    std::map<unsigned, std::string> lines = keyLines(keymap);
    std::string rest;
    std::istringstream in(keymap);
    for (std::string line; std::getline(in, line);) {
        bool dropped = false;
        for (unsigned key : keycodes)
            dropped = dropped || (lines.count(key) && lines[key] == line);
        if (!dropped)
            rest += line + "\n";
    }
    return rest;
}

constexpr std::uint32_t XK_ZHE = 0x6d6, XK_ZHE_CAPITAL = 0x6f6, XK_EURO = 0x20ac, XK_GRINNING = 0x101f600;

using SpareKeys = XTest;

TEST_F(SpareKeys, OneRequestBindsFarApartKeycodesAndLeavesTheKeysBetweenAsTheyWere)
{
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    for (const char* layout : {"us", "de", "us,ru"}) {
        SCOPED_TRACE(layout);
        setLayout(layout);
        ASSERT_TRUE(backend::loadTypingKeymap());
        std::vector<std::uint8_t> spares = backend::spareKeycodes();
        std::string original = serverKeymap();
        ASSERT_NE(original.find("xkb_symbols"), std::string::npos);
        // The lowest, the highest and one in the middle of those that xkbcomp names: every
        // other key lies between them.
        std::map<std::string, unsigned> named = namedKeycodes(original);
        std::erase_if(spares, [&](std::uint8_t key) {
            return std::none_of(named.begin(), named.end(), [&](const auto& name) { return name.second == key; });
        });
        ASSERT_GE(spares.size(), 3u);
        std::sort(spares.begin(), spares.end());
        unsigned low = spares.front(), middle = spares[spares.size() / 2], high = spares.back();
        mappingNotifies();

        ASSERT_TRUE(backend::writeSparesAtOnce({{static_cast<std::uint8_t>(low), {XK_ZHE, XK_ZHE_CAPITAL}},
                                                {static_cast<std::uint8_t>(middle), {XK_GRINNING, 0}},
                                                {static_cast<std::uint8_t>(high), {XK_GRINNING, XK_EURO}}}));
        EXPECT_EQ(mappingNotifies(), 1);
        std::string bound = serverKeymap();
        EXPECT_EQ(keymapWithout(bound, {low, middle, high}), original) << "only the spare keycodes change";
        std::map<unsigned, std::string> lines = keyLines(bound);
        auto symbolsOf = [&](unsigned key) {
            std::string line = lines[key];
            std::erase(line, ' ');
            return line.substr(std::min(line.find('{'), line.size()));
        };
        EXPECT_EQ(symbolsOf(low), "{[Cyrillic_zhe,Cyrillic_ZHE]};");
        EXPECT_EQ(symbolsOf(middle), "{[U0001F600]};");
        EXPECT_EQ(symbolsOf(high), "{[U0001F600,EuroSign]};");
        // The level that Caps Lock selects: the capital on a case pair, none other on the rest.
        xkb_keymap* keymap = xkb_x11_keymap_new_from_device(context, testConnection(), xkb_x11_get_core_keyboard_device_id(testConnection()),
                                                            XKB_KEYMAP_COMPILE_NO_FLAGS);
        ASSERT_TRUE(keymap);
        xkb_state* capsLock = xkb_state_new(keymap);
        xkb_state_update_mask(capsLock, 0, 0, 1u << xkb_keymap_mod_get_index(keymap, XKB_MOD_NAME_CAPS), 0, 0, 0);
        EXPECT_EQ(xkb_state_key_get_one_sym(capsLock, low), XK_ZHE_CAPITAL);
        EXPECT_EQ(xkb_state_key_get_level(capsLock, low, 0), 1u);
        EXPECT_EQ(xkb_keymap_num_levels_for_key(keymap, middle, 0), 1u);
        EXPECT_EQ(xkb_state_key_get_level(capsLock, high, 0), 0u);
        EXPECT_EQ(xkb_keymap_num_levels_for_key(keymap, high, 0), 2u);
        xkb_state_unref(capsLock);
        xkb_keymap_unref(keymap);

        ASSERT_TRUE(backend::writeSparesAtOnce({{static_cast<std::uint8_t>(low), {0, 0}},
                                                {static_cast<std::uint8_t>(middle), {0, 0}},
                                                {static_cast<std::uint8_t>(high), {0, 0}}}));
        EXPECT_EQ(mappingNotifies(), 1);
        EXPECT_EQ(serverKeymap(), original) << "given back exactly";
    }
    xkb_context_unref(context);
    setLayout("us");
}

TEST_F(SpareKeys, ARefusedRequestChangesNothingAndIsReported)
{
    ASSERT_TRUE(backend::loadTypingKeymap());
    std::uint8_t spare = backend::spareKeycodes().front();
    std::optional<backend::KeySymbolsRange> range = backend::readKeySymbols(spare, spare);
    ASSERT_TRUE(range);
    std::string original = serverKeymap();
    mappingNotifies();
    range->keys[0] = backend::KeySymbols{{200, 0, 0, 0}, 1, 1, {XK_EURO}}; // no such key type
    EXPECT_FALSE(backend::writeKeySymbols(*range));
    range->keys[0] = backend::KeySymbols{{backend::TWO_LEVEL_TYPE, 0, 0, 0}, 1, 1, {XK_EURO}}; // one level short
    EXPECT_FALSE(backend::writeKeySymbols(*range));
    EXPECT_EQ(mappingNotifies(), 0);
    EXPECT_EQ(serverKeymap(), original);
    // The connection goes on after the errors.
    EXPECT_TRUE(backend::writeSparesAtOnce({{spare, {XK_EURO, 0}}}));
    EXPECT_TRUE(backend::writeSparesAtOnce({{spare, {0, 0}}}));
    EXPECT_EQ(serverKeymap(), original);
}

TEST_F(SpareKeys, ATextWithDozensOfMissingCharactersChangesOnlyTheRecordedKeycodes)
{
    // More distinct characters than the spare keycodes hold: bound in two turns, the second
    // of which stays bound and recorded. Emptying the recorded keycodes gives the keymap that
    // the run found, key types and actions included.
    std::string text = "αβγδεζηθικλμνξοπρστυφχψω ΑΒΓΔΕΖΗΘ жзийклмнопрстуфх 😀🙂";
    std::string original = serverKeymap();
    Outcome outcome = runHelper({"--type"}, text);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_FALSE(recordedSpares().empty());
    dropRecordedSpares();
    EXPECT_EQ(serverKeymap(), original);
}

} // namespace
} // namespace korvane_x11_test
