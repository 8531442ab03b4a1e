#pragma once
// A long line typed into real clients under a compositor, one run per client. The client lays
// the line out again at every key and answers each key with the text around the cursor: keys
// or answers that go faster than the other side reads fill a connection, and the compositor
// drops the client ("error in client communication") or the client's own request fails
// ("Resource temporarily unavailable"), and the application dies with the text.
// Shared by the compositors' suites, whose clients and fixtures differ: each passes its own.

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "x_children.h"

namespace korvane_wayland_test {

// Words on one line of the given length, no line break.
inline std::string longLine(std::size_t length = 2500)
{
    std::string line;
    while (line.size() < length)
        line += "The quick brown fox jumps over the lazy dog, 0123456789; ";
    line.resize(length);
    return line;
}

// Types the long line into each client in turn: the run succeeds, the client is still there to
// report, and it got the line exactly. start makes a client of a kind and waits for its focus;
// the fixture's own clientName, receivedText and stopTextClient serve the client it makes.
template <typename Kind, typename Start>
void expectLongLineArrives(std::initializer_list<Kind> kinds, Start start)
{
    const std::string line = longLine();
    for (Kind kind : kinds) {
        SCOPED_TRACE(clientName(kind));
        auto client = start(kind);
        korvane_x11_test::Outcome typed = korvane_x11_test::runHelper({"--type"}, line);
        EXPECT_EQ(typed.status, 0) << typed.err;
        EXPECT_EQ(receivedText(client), line);
        stopTextClient(client);
    }
}

} // namespace korvane_wayland_test
