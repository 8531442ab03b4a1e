# Tests of the Linux backend under headless Wayland compositors, run by
# tests/wayland/with-compositor: sway (wlroots, the virtual keyboard) types into real clients;
# weston (no virtual keyboard, like GNOME and KDE) shows the plain failures, and with a keyboard
# on its seat, input through Xwayland into the X window it focuses.

find_package(nlohmann_json REQUIRED)
pkg_check_modules(KORVANE_WAYLAND_TEST_LIBS REQUIRED IMPORTED_TARGET wayland-client xkbcommon)

# The user's keyboard on the seat, for the seat to have one as on a desktop.
add_executable(korvane_seat_keyboard ${CMAKE_SOURCE_DIR}/tests/wayland/seat_keyboard.cpp
  ${CMAKE_SOURCE_DIR}/tests/wayland/test_keyboard.cpp)
target_link_libraries(korvane_seat_keyboard PRIVATE korvane_warnings korvane_wayland_protocols PkgConfig::KORVANE_WAYLAND_TEST_LIBS)

file(GLOB KORVANE_SWAY_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/wayland/*_test.cpp)
list(FILTER KORVANE_SWAY_TESTS EXCLUDE REGEX "weston_test\\.cpp$")
add_executable(korvane_sway_tests ${KORVANE_SWAY_TESTS} ${CMAKE_SOURCE_DIR}/tests/wayland/wayland_fixture.cpp
  ${CMAKE_SOURCE_DIR}/tests/wayland/text_client.cpp ${CMAKE_SOURCE_DIR}/tests/wayland/busy_loops.cpp
  ${CMAKE_SOURCE_DIR}/tests/wayland/terminal_text.cpp ${CMAKE_SOURCE_DIR}/tests/x11/x_children.cpp)
target_include_directories(korvane_sway_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/wayland ${CMAKE_SOURCE_DIR}/tests/x11)
target_link_libraries(korvane_sway_tests PRIVATE korvane_warnings korvane_test_support nlohmann_json::nlohmann_json GTest::gtest_main)
target_compile_definitions(korvane_sway_tests PRIVATE
  KORVANE_HELPER_PATH="./$<TARGET_FILE_NAME:korvane-dictation-helper>"
  KORVANE_X11_TESTS_DIR="${KORVANE_TESTS_FROM_BUILD}/x11"
  KORVANE_SEAT_KEYBOARD_PATH="./$<TARGET_FILE_NAME:korvane_seat_keyboard>")
add_dependencies(korvane_sway_tests korvane-dictation-helper korvane_seat_keyboard)
# A keyboard of the user's that presses keys on demand, for sway's bindings; the record of
# sway's bindings is read through the backend's own functions.
add_executable(korvane_key_presser ${CMAKE_SOURCE_DIR}/tests/wayland/key_presser.cpp
  ${CMAKE_SOURCE_DIR}/tests/wayland/test_keyboard.cpp)
target_link_libraries(korvane_key_presser PRIVATE korvane_warnings korvane_wayland_protocols PkgConfig::KORVANE_WAYLAND_TEST_LIBS)
target_link_libraries(korvane_sway_tests PRIVATE korvane_linux)
target_compile_definitions(korvane_sway_tests PRIVATE KORVANE_KEY_PRESSER_PATH="./$<TARGET_FILE_NAME:korvane_key_presser>")
add_dependencies(korvane_sway_tests korvane_key_presser)
add_test(NAME korvane_sway_tests
  COMMAND ${CMAKE_SOURCE_DIR}/tests/wayland/with-compositor sway $<TARGET_FILE:korvane_sway_tests>
  --gtest_filter=-Typing.ALongLine*)
set_tests_properties(korvane_sway_tests PROPERTIES TIMEOUT 600)
# Again beside two busy loops, as on a loaded machine.
add_test(NAME korvane_sway_tests_busy
  COMMAND ${CMAKE_SOURCE_DIR}/tests/wayland/with-compositor sway env KORVANE_BUSY_LOOPS=2 $<TARGET_FILE:korvane_sway_tests>
  --gtest_filter=-Typing.ALongLine*)
# Alone: its loops take both cores, and the tests that type into Qt under mutter and KWin, which
# rely on Qt reading keys within a pause, must not run beside them.
set_tests_properties(korvane_sway_tests_busy PROPERTIES TIMEOUT 600 RUN_SERIAL TRUE)
# A long line, which GTK lays out again at every key: long, so an entry of its own.
add_test(NAME korvane_sway_long_line
  COMMAND ${CMAKE_SOURCE_DIR}/tests/wayland/with-compositor sway $<TARGET_FILE:korvane_sway_tests>
  --gtest_filter=Typing.ALongLine*)
# GTK 3 takes ten minutes and more on a loaded machine (a load of 20 beside two busy loops):
# an hour before it counts as hung, as for the other compositor suites.
set_tests_properties(korvane_sway_long_line PROPERTIES TIMEOUT 3600)

# Headless weston has no seat; weston-keyboard gives weston's seat the keyboard of an X server.
pkg_check_modules(KORVANE_WESTON_TEST_LIBS REQUIRED IMPORTED_TARGET xcb)
add_executable(korvane_weston_tests ${CMAKE_SOURCE_DIR}/tests/wayland/weston_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/wayland/terminal_text.cpp ${CMAKE_SOURCE_DIR}/tests/x11/x_children.cpp)
target_include_directories(korvane_weston_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/wayland ${CMAKE_SOURCE_DIR}/tests/x11)
target_link_libraries(korvane_weston_tests PRIVATE korvane_warnings korvane_test_support PkgConfig::KORVANE_WESTON_TEST_LIBS
  GTest::gtest_main)
target_compile_definitions(korvane_weston_tests PRIVATE KORVANE_HELPER_PATH="./$<TARGET_FILE_NAME:korvane-dictation-helper>")
add_dependencies(korvane_weston_tests korvane-dictation-helper)
add_test(NAME korvane_weston_tests
  COMMAND ${CMAKE_SOURCE_DIR}/tests/wayland/with-compositor weston $<TARGET_FILE:korvane_weston_tests>
    --gtest_filter=Weston.*)
set_tests_properties(korvane_weston_tests PROPERTIES TIMEOUT 300)
add_test(NAME korvane_weston_keyboard_tests
  COMMAND ${CMAKE_SOURCE_DIR}/tests/wayland/with-compositor weston-keyboard $<TARGET_FILE:korvane_weston_tests>
    --gtest_filter=WestonWithKeyboard.*)
set_tests_properties(korvane_weston_keyboard_tests PROPERTIES TIMEOUT 300)
