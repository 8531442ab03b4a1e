// The record of kept bindings between runs: what one run writes, the next reads back whole;
// a record that is not whole ours counts as none.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "platform/linux/wlroots/kept_bindings.h"

namespace {

using platform::wlroots::KeptBindings;
using platform::wlroots::readKeptBindings;
using platform::wlroots::writeKeptBindings;

// Each test gets a new temporary folder, and the environment variables point there, so the record
// read and written is the test's own.
struct KeptRecord : ::testing::Test {
    std::string folder = "/tmp/korvane-kept-XXXXXX";
    std::string record;
    void SetUp() override
    {
        // mkdtemp fills in the X's inside the string itself, so the record path can only be built
        // from the folder after this call.
        ASSERT_NE(::mkdtemp(folder.data()), nullptr);
        ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
        ::setenv("WAYLAND_DISPLAY", "wayland-7", 1);
        record = folder + "/korvane-keys-wayland-7";
    }
    void TearDown() override
    {
        ::unlink(record.c_str());
        ::rmdir(folder.c_str());
        ::unsetenv("XDG_RUNTIME_DIR");
        ::unsetenv("WAYLAND_DISPLAY");
    }
    void put(const std::string& text) const
    {
        // O_TRUNC matters because one test writes many texts in turn: a shorter one must not keep
        // the tail of the last.
        int fd = ::open(record.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        ::close(fd);
    }
};

TEST_F(KeptRecord, WhatARunWritesTheNextReadsBack)
{
    // The values sit at the edges: keys 8 and 255 are the lowest and highest accepted (7 and 256
    // are refused below), U+10FFFF is the last code point, and the time is the largest 64-bit
    // number.
    const KeptBindings kept{{{8, U"é"}, {200, U"ж\U0001F600"}, {255, U"\U0010FFFF"}}, 18446744073709551615ull};
    writeKeptBindings(kept);
    const KeptBindings read = readKeptBindings();
    EXPECT_EQ(read.bindings, kept.bindings);
    EXPECT_EQ(read.lastKeyMs, kept.lastKeyMs);
    // A last line without its line end still counts.
    put("korvane-kept-bindings 1 42\n9 e9 436");
    // Characters are stored as hexadecimal code points: e9 is é and 436 is ж.
    EXPECT_EQ(readKeptBindings().bindings, (std::vector<platform::wlroots::Binding>{{9, U"éж"}}));
}

TEST_F(KeptRecord, ARecordThatIsNotWholeOursIsNone)
{
    // Apart from the empty text, these stay close to a good record, so a reader that kept the
    // valid header or skipped a bad line would be caught.
    for (const char* text : {"", "korvane-kept-bindings 1\n200 41\n", "korvane-kept-bindings 1 x\n200 41\n",
                             "korvane-kept-bindings 2 5\n200 41\n", "korvane-kept-bindings 1 5\n7 41\n",
                             "korvane-kept-bindings 1 5\n256 41\n", "korvane-kept-bindings 1 5\n200\n",
                             "korvane-kept-bindings 1 5\n200 zz\n", "korvane-kept-bindings 1 5\n200 110000\n",
                             "korvane-kept-bindings 1 5\n200 0\n", "korvane-kept-bindings 1 5\n200 41\n\n"}) {
        put(text);
        const KeptBindings read = readKeptBindings();
        EXPECT_TRUE(read.bindings.empty()) << text;
        EXPECT_EQ(read.lastKeyMs, 0u) << text;
    }
}

} // namespace
