/*
 * Runs --window-spaces against a simulated window server whose two answers, the window's spaces
 * and the display list, are set on world() before run(). Small builders nest platform values into
 * those answers, and the checks read the exit status, the timeline and the recorded query. Bad
 * data falls into two groups: some ends the run with status 1 and no output, while some parts of
 * the display list are only passed over.
 */
#include <gtest/gtest.h>

#include "fixture.h"

namespace {

using Lines = std::vector<std::string>;
using platform::Value;
using platform::arrayValue;
using platform::dictionaryValue;
using platform::integerValue;
using platform::otherValue;
using platform::realValue;
using platform::textValue;

// Raw values let a test give either field the wrong type; well-formed spaces go through the
// integer overload below.
Value space(Value type, Value id) { return dictionaryValue({{textValue("type"), std::move(type)}, {textValue("ManagedSpaceID"), std::move(id)}}); }
Value space(std::int64_t type, std::int64_t id) { return space(integerValue(type), integerValue(id)); }
Value display(Value spaces) { return dictionaryValue({{textValue("Display Identifier"), textValue("Main")}, {textValue("Spaces"), std::move(spaces)}}); }
Value integers(std::vector<std::int64_t> ids)
{
    platform::Array array;
    for (std::int64_t id : ids)
        array.push_back(integerValue(id));
    return arrayValue(std::move(array));
}

TEST_F(SimTest, WindowSpacesListTheWindowsSpacesThenTypeZeroSpacesDisplayByDisplay)
{
    world().spacesForWindows = integers({7, 3});
    // Space 2 has type 4 and drops out; the rest keep the order of the list, so the first display
    // gives 1 3 and the second 7 -9. Space 7 is listed although the window is already on it, and a
    // negative id is kept.
    world().displaySpaces = arrayValue({
        display(arrayValue({space(0, 1), space(4, 2), space(0, 3)})),
        display(arrayValue({space(0, 7), space(0, -9)})),
    });
    EXPECT_EQ(run({"--window-spaces", "-5"}), 0);
    EXPECT_EQ(timeline(), (Lines{"0 out ON 7 3", "0 out SPACES 1 3 7 -9"}));
    ASSERT_EQ(world().spacesQueries.size(), 1u);
    EXPECT_EQ(world().spacesQueries[0].connection, world().connectionId);
    EXPECT_EQ(world().spacesQueries[0].selectorMask, 7u);
    EXPECT_EQ(world().spacesQueries[0].windowNumber, -5);
}

TEST_F(SimTest, WindowSpacesWithEmptyAnswersWriteBareTags)
{
    world().spacesForWindows = arrayValue({});
    world().displaySpaces = arrayValue({});
    EXPECT_EQ(run({"--window-spaces", "9223372036854775807"}), 0);
    // With no ids, the blank after each tag still stays in the line.
    EXPECT_EQ(timeline(), (Lines{"0 out ON ", "0 out SPACES "}));
    EXPECT_EQ(world().spacesQueries.at(0).windowNumber, INT64_MAX);
}

struct MalformedCase {
    const char* name;
    // std::nullopt stands for no answer at all, unlike an empty array, which is a valid one.
    std::optional<Value> spacesForWindows;
    std::optional<Value> displaySpaces;
};

class MalformedWindowServerAnswer : public SimTest, public ::testing::WithParamInterface<MalformedCase> {};

TEST_P(MalformedWindowServerAnswer, IsStatusOneWithNothingWritten)
{
    world().spacesForWindows = GetParam().spacesForWindows;
    world().displaySpaces = GetParam().displaySpaces;
    EXPECT_EQ(run({"--window-spaces", "12"}), 1);
    EXPECT_EQ(timeline(), Lines{});
}

const Value GOOD_WINDOW = integers({3});
const Value GOOD_DISPLAYS = arrayValue({display(arrayValue({space(0, 3)}))});

// Each row spoils one answer and keeps the other good, so the failure can come only from the
// spoiled one. One bad element is enough: 4.5 beside a valid 3 fails the run, as does 1e19, which
// is above the 64-bit maximum of about 9.22e18.
INSTANTIATE_TEST_SUITE_P(
    Table, MalformedWindowServerAnswer,
    ::testing::Values(
        MalformedCase{"WindowAnswerMissing", std::nullopt, GOOD_DISPLAYS},
        MalformedCase{"WindowAnswerNotArray", integerValue(3), GOOD_DISPLAYS},
        MalformedCase{"WindowSpaceIsReal", arrayValue({integerValue(3), realValue(4.5)}), GOOD_DISPLAYS},
        MalformedCase{"WindowSpaceIsHuge", arrayValue({realValue(1e19)}), GOOD_DISPLAYS},
        MalformedCase{"WindowSpaceIsText", arrayValue({textValue("3")}), GOOD_DISPLAYS},
        MalformedCase{"WindowSpaceIsOther", arrayValue({otherValue()}), GOOD_DISPLAYS},
        MalformedCase{"DisplaysMissing", GOOD_WINDOW, std::nullopt},
        MalformedCase{"DisplaysNotArray", GOOD_WINDOW, display(arrayValue({}))},
        MalformedCase{"DisplayNotDictionary", GOOD_WINDOW, arrayValue({GOOD_DISPLAYS, arrayValue({})})},
        MalformedCase{"DisplayWithNumberKey", GOOD_WINDOW,
                      arrayValue({dictionaryValue({{textValue("Spaces"), arrayValue({})}, {integerValue(1), textValue("x")}})})}),
    [](const ::testing::TestParamInfo<MalformedCase>& testCase) { return std::string(testCase.param.name); });

TEST_F(SimTest, WindowSpacesPassOverMisshapenPartsOfTheDisplayList)
{
    world().spacesForWindows = integers({5});
    // An element that is no dictionary, or one with a number as key, costs its display the entire
    // list: 100 and 102 have type zero but vanish with their neighbours. A wrong or lacking type
    // or id costs only that space, so 5 survives in the last display.
    world().displaySpaces = arrayValue({
        dictionaryValue({{textValue("Display Identifier"), textValue("No spaces")}}),
        display(textValue("not an array")),
        display(arrayValue({space(0, 100), integerValue(101)})), // one element is no dictionary
        display(arrayValue({space(0, 102), dictionaryValue({{integerValue(0), integerValue(0)}})})),
        display(arrayValue({
            dictionaryValue({{textValue("ManagedSpaceID"), integerValue(103)}}), // no type
            space(1, 104),
            space(realValue(0.5), integerValue(105)),
            space(textValue("0"), integerValue(106)),
            dictionaryValue({{textValue("type"), integerValue(0)}}), // no id
            space(integerValue(0), realValue(107.5)),
            space(integerValue(0), textValue("108")),
            space(0, 5),
        })),
    });
    EXPECT_EQ(run({"--window-spaces", "77"}), 0);
    EXPECT_EQ(timeline(), (Lines{"0 out ON 5", "0 out SPACES 5"}));
}

} // namespace
