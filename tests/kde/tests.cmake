# Tests of the Linux backend under a real KWin (kwin_wayland --virtual, with Xwayland), started
# as an unprivileged user on a session bus of its own by tests/kde/with-kwin: fake input typing
# into Qt 5, GTK 3 and xterm, the clipboard through wl-clipboard, chords, a killed run, the
# window list and virtual desktops, KDE's global shortcuts.

pkg_check_modules(KORVANE_KDE_TEST_LIBS REQUIRED IMPORTED_TARGET wayland-client)

# Holds keys down through fake input until it is killed, as a helper killed in a chord would.
add_executable(korvane_kde_key_holder ${CMAKE_SOURCE_DIR}/tests/kde/key_holder.cpp)
target_link_libraries(korvane_kde_key_holder PRIVATE korvane_warnings korvane_wayland_protocols PkgConfig::KORVANE_KDE_TEST_LIBS)

file(GLOB KORVANE_KDE_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/kde/*_test.cpp)
add_executable(korvane_kde_tests ${KORVANE_KDE_TESTS} ${CMAKE_SOURCE_DIR}/tests/kde/kwin_fixture.cpp
  ${CMAKE_SOURCE_DIR}/tests/wayland/busy_loops.cpp
  ${CMAKE_SOURCE_DIR}/tests/wayland/terminal_text.cpp ${CMAKE_SOURCE_DIR}/tests/x11/x_children.cpp)
target_include_directories(korvane_kde_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/kde ${CMAKE_SOURCE_DIR}/tests/wayland
  ${CMAKE_SOURCE_DIR}/tests/x11)
target_link_libraries(korvane_kde_tests PRIVATE korvane_warnings korvane_test_support GTest::gtest_main)
target_compile_definitions(korvane_kde_tests PRIVATE
  KORVANE_HELPER_PATH="./$<TARGET_FILE_NAME:korvane-dictation-helper>"
  KORVANE_X11_TESTS_DIR="${KORVANE_TESTS_FROM_BUILD}/x11"
  KORVANE_KEY_HOLDER_PATH="./$<TARGET_FILE_NAME:korvane_kde_key_holder>")
add_dependencies(korvane_kde_tests korvane-dictation-helper korvane_kde_key_holder)
# Two entries, each under a KWin of its own: typing and chords; windows and hot keys.
add_test(NAME korvane_kde_input_tests COMMAND ${CMAKE_SOURCE_DIR}/tests/kde/with-kwin $<TARGET_FILE:korvane_kde_tests>
  --gtest_filter=KWinInput.*:*KWinTyping.*:-KWinInput.ALongLine*)
add_test(NAME korvane_kde_window_tests COMMAND ${CMAKE_SOURCE_DIR}/tests/kde/with-kwin $<TARGET_FILE:korvane_kde_tests>
  --gtest_filter=KWinWindows.*:KWinHotKeys.*)
set_tests_properties(korvane_kde_input_tests korvane_kde_window_tests PROPERTIES TIMEOUT 300)
# A long line, which GTK lays out again at every key: long, so an entry of its own.
add_test(NAME korvane_kde_long_line COMMAND ${CMAKE_SOURCE_DIR}/tests/kde/with-kwin $<TARGET_FILE:korvane_kde_tests>
  --gtest_filter=KWinInput.ALongLine*)
# GTK 3 takes ten minutes and more on a loaded machine (a load of 20 beside two busy loops):
# an hour before it counts as hung, as for the other compositor suites.
set_tests_properties(korvane_kde_long_line PROPERTIES TIMEOUT 3600)
