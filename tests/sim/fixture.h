#pragma once
// A fresh simulated world for every test, and a way to run a command line in-process.

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "cli/dispatch.h"
#include "platform/sim/world.h"

struct SimTest : ::testing::Test {
    void SetUp() override { sim::reset(); }

    // Runs the helper with these arguments (after the program path) and answers the status.
    static std::int32_t run(std::initializer_list<std::string_view> arguments)
    {
        std::vector<std::string_view> list(arguments);
        return korvane::runCommand(list);
    }
    static std::int32_t run(const std::vector<std::string>& arguments)
    {
        std::vector<std::string_view> list(arguments.begin(), arguments.end());
        return korvane::runCommand(list);
    }

    static sim::World& world() { return sim::world(); }
    static std::vector<std::string> timeline() { return sim::renderTimeline(); }
};
