// An X11 run pays for X alone: it loads no Wayland library.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "x_children.h"

namespace korvane_x11_test {
namespace {

TEST(SessionLibraries, AnX11RunLoadsNoWaylandLibrary)
{
    // --hotkeys holds the run open, with its display connected, until its input ends.
    Child helper = startChild(KORVANE_HELPER_PATH, {"--hotkeys", "ctrl+shift+f5"});
    ASSERT_EQ(readLine(helper, korvane_x11_test::EVENT_WAIT_MS), "READY");
    std::ifstream maps("/proc/" + std::to_string(helper.pid) + "/maps");
    std::ostringstream mapped;
    mapped << maps.rdbuf();
    EXPECT_NE(mapped.str().find("libxcb.so"), std::string::npos);
    EXPECT_EQ(mapped.str().find("libwayland"), std::string::npos);
    EXPECT_EQ(finishChild(helper).status, 0);
}

} // namespace
} // namespace korvane_x11_test
