# Tests of the real Linux backend: against /proc, real loopback connections and real keymaps
# (tests/linux, no display needed), and against a real X server (tests/x11, run under Xvfb).

# What the test programs that run the helper as a child share.
add_library(korvane_test_support STATIC ${CMAKE_SOURCE_DIR}/tests/support/output_pipes.cpp)
target_include_directories(korvane_test_support PUBLIC ${CMAKE_SOURCE_DIR}/tests/support)
target_link_libraries(korvane_test_support PRIVATE korvane_warnings)

file(GLOB KORVANE_LINUX_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/linux/*.cpp)
if(KORVANE_LINUX_TESTS)
  add_executable(korvane_linux_tests ${KORVANE_LINUX_TESTS})
  # The layout tests drive an X server of their own through XCB.
  pkg_check_modules(KORVANE_LINUX_TEST_LIBS REQUIRED IMPORTED_TARGET xcb xcb-xkb)
  target_link_libraries(korvane_linux_tests PRIVATE korvane_warnings korvane_core korvane_linux korvane_test_support
    PkgConfig::KORVANE_LINUX_TEST_LIBS GTest::gtest_main)
  target_compile_definitions(korvane_linux_tests PRIVATE
    KORVANE_HELPER_PATH="./$<TARGET_FILE_NAME:korvane-dictation-helper>")
  add_dependencies(korvane_linux_tests korvane-dictation-helper)
  gtest_discover_tests(korvane_linux_tests DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
    PROPERTIES ENVIRONMENT "DISPLAY=;WAYLAND_DISPLAY=;XDG_SESSION_TYPE=;KORVANE_SESSION=")
endif()

# --hotkeys and --watch-release on a real X server when their output stops being read.
file(GLOB KORVANE_LINUX_X_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/linux/x/*_test.cpp)
if(KORVANE_LINUX_X_TESTS)
  pkg_check_modules(KORVANE_LINUX_X_TEST_LIBS REQUIRED IMPORTED_TARGET xcb xcb-xtest)
  add_executable(korvane_linux_x_tests ${KORVANE_LINUX_X_TESTS} ${CMAKE_SOURCE_DIR}/tests/linux/child_process.cpp)
  target_include_directories(korvane_linux_x_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/linux)
  target_link_libraries(korvane_linux_x_tests PRIVATE korvane_warnings korvane_test_support PkgConfig::KORVANE_LINUX_X_TEST_LIBS GTest::gtest_main)
  target_compile_definitions(korvane_linux_x_tests PRIVATE
    KORVANE_HELPER_PATH="./$<TARGET_FILE_NAME:korvane-dictation-helper>")
  add_dependencies(korvane_linux_x_tests korvane-dictation-helper)
  add_test(NAME korvane_linux_x_tests
    COMMAND ${CMAKE_SOURCE_DIR}/tests/x11/with-x-server $<TARGET_FILE:korvane_linux_x_tests>)
  set_tests_properties(korvane_linux_x_tests PROPERTIES TIMEOUT 300)
endif()

include(${CMAKE_SOURCE_DIR}/tests/x11/tests.cmake OPTIONAL)
include(${CMAKE_SOURCE_DIR}/tests/faults/tests.cmake OPTIONAL)
include(${CMAKE_SOURCE_DIR}/tests/wayland/tests.cmake OPTIONAL)
# GNOME's mutter, KDE's KWin, and the kernel's input devices in a virtual machine.
include(${CMAKE_SOURCE_DIR}/tests/gnome/tests.cmake OPTIONAL)

include(${CMAKE_SOURCE_DIR}/tests/kde/tests.cmake OPTIONAL)

include(${CMAKE_SOURCE_DIR}/tests/kernel/tests.cmake OPTIONAL)
