// sway's answers as the IPC reader sees them: a tree's values come through with their escapes
// decoded, and a document that is not whole JSON is not read at all (the run then answers as
// when sway does not answer, never with half a tree).
#include <gtest/gtest.h>

#include <string>

#include "platform/linux/wlroots/ipc_json.h"

namespace {

using namespace platform::wlroots;

TEST(IpcJson, ATreeComesThroughWithItsValues)
{
    const std::string tree = R"( {"id": 4, "type": "con", "focused": true, "pid": -1, "percent": 0.5e1,
        "name": "Cr\u00e8me \ud83d\ude00 \"q\" a\\b\/c\n", "rect": {"x": 0}, "nodes": [], "marks": null,
        "window_properties": {"class": "XTerm", "instance": "xterm"}, "id": 9} )";
    std::optional<JsonValue> parsed = parseJson(tree);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(integerOf(member(*parsed, "id")), 4); // the first of a repeated key
    EXPECT_EQ(textOf(member(*parsed, "type")), "con");
    EXPECT_EQ(booleanOf(member(*parsed, "focused")), true);
    EXPECT_EQ(integerOf(member(*parsed, "pid")), -1);
    EXPECT_EQ(member(*parsed, "percent")->kind, JsonKind::real);
    EXPECT_FALSE(integerOf(member(*parsed, "percent")));
    EXPECT_EQ(textOf(member(*parsed, "name")), "Crème \xF0\x9F\x98\x80 \"q\" a\\b/c\n");
    ASSERT_TRUE(itemsOf(member(*parsed, "nodes")));
    EXPECT_TRUE(itemsOf(member(*parsed, "nodes"))->empty());
    EXPECT_EQ(member(*parsed, "marks")->kind, JsonKind::null);
    EXPECT_EQ(textOf(member(*member(*parsed, "window_properties"), "instance")), "xterm");
    EXPECT_EQ(member(*parsed, "missing"), nullptr);
    EXPECT_EQ(member(*member(*parsed, "id"), "x"), nullptr); // a number has no members
}

TEST(IpcJson, ArraysOfObjectsAndNumbersAtTheirLimits)
{
    std::optional<JsonValue> parsed =
        parseJson(R"([{"success": true}, {"success": false}, 9223372036854775807, 9223372036854775808, -0, 1E-2])");
    ASSERT_TRUE(parsed);
    const std::vector<JsonValue>* items = itemsOf(&*parsed);
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 6u);
    EXPECT_EQ(booleanOf(member((*items)[0], "success")), true);
    EXPECT_EQ(booleanOf(member((*items)[1], "success")), false);
    EXPECT_EQ(integerOf(&(*items)[2]), INT64_MAX);
    EXPECT_EQ((*items)[3].kind, JsonKind::real); // past the integers: still a number
    EXPECT_EQ(integerOf(&(*items)[4]), 0);
    EXPECT_EQ((*items)[5].kind, JsonKind::real);
}

TEST(IpcJson, WhatIsNotWholeJsonIsNotRead)
{
    const std::string deep = std::string(MAX_JSON_DEPTH + 1, '[') + std::string(MAX_JSON_DEPTH + 1, ']');
    const std::string deepest = std::string(MAX_JSON_DEPTH, '[') + std::string(MAX_JSON_DEPTH, ']');
    EXPECT_TRUE(parseJson(deepest));
    for (const std::string& broken : {
             std::string(""), std::string("   "), std::string("{"), std::string("[1,]"), std::string("{\"a\":1,}"),
             std::string("{\"a\" 1}"), std::string("{a:1}"), std::string("[1] x"), std::string("[1][2]"),
             std::string("01"), std::string("-"), std::string("1."), std::string("1e"), std::string(".5"),
             std::string("+1"), std::string("tru"), std::string("nul"), std::string("\"open"),
             std::string("\"tab\there\""), std::string("\"\\x\""), std::string("\"\\u12\""),
             std::string("\"\\ud83d\""), std::string("\"\\ud83d\\u0041\""), std::string("\"\\ude00\""),
             std::string("[\"a\" \"b\"]"), std::string("{\"a\":1 \"b\":2}"), std::string("1\0", 2), deep}) {
        EXPECT_FALSE(parseJson(broken)) << broken.substr(0, 40);
    }
}

} // namespace
