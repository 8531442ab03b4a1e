# Tests of the Linux backend under headless mutter (GNOME's compositor), run by
# tests/gnome/with-mutter with its own session bus, the accessibility bus and GNOME's settings:
# typing, chords and the clipboard through mutter's remote-desktop session into real clients on
# the us, de and fr layouts and on us,ru with its second group in effect, and the reports read
# from the accessibility bus.

add_executable(korvane_gnome_tests ${CMAKE_SOURCE_DIR}/tests/gnome/typing_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/gnome/reports_test.cpp ${CMAKE_SOURCE_DIR}/tests/gnome/gnome_fixture.cpp
  ${CMAKE_SOURCE_DIR}/tests/wayland/text_client.cpp ${CMAKE_SOURCE_DIR}/tests/wayland/terminal_text.cpp
  ${CMAKE_SOURCE_DIR}/tests/x11/x_children.cpp ${CMAKE_SOURCE_DIR}/tests/wayland/busy_loops.cpp)
target_include_directories(korvane_gnome_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/gnome ${CMAKE_SOURCE_DIR}/tests/wayland
  ${CMAKE_SOURCE_DIR}/tests/x11)
target_link_libraries(korvane_gnome_tests PRIVATE korvane_warnings korvane_test_support GTest::gtest_main)
target_compile_definitions(korvane_gnome_tests PRIVATE
  KORVANE_HELPER_PATH="./$<TARGET_FILE_NAME:korvane-dictation-helper>"
  KORVANE_X11_TESTS_DIR="${KORVANE_TESTS_FROM_BUILD}/x11"
  KORVANE_GNOME_TESTS_DIR="${KORVANE_TESTS_FROM_BUILD}/gnome")
add_dependencies(korvane_gnome_tests korvane-dictation-helper)

set(KORVANE_WITH_MUTTER ${CMAKE_SOURCE_DIR}/tests/gnome/with-mutter)
# Everything on the us layout, with a keyboard of the user's on the seat as on a desktop.
add_test(NAME korvane_gnome_tests COMMAND ${KORVANE_WITH_MUTTER} $<TARGET_FILE:korvane_gnome_tests>
  --gtest_filter=-SeatWithoutKeyboard.*:SecondGroup.*:Typing.ALongLine*)
# A long line, which GTK lays out again at every key: long, so an entry of its own.
add_test(NAME korvane_gnome_long_line COMMAND ${KORVANE_WITH_MUTTER} $<TARGET_FILE:korvane_gnome_tests>
  --gtest_filter=Typing.ALongLine*)
# GTK 3 takes ten minutes and more on a loaded machine (a load of 20 beside two busy loops):
# an hour before it counts as hung, as for the other compositor suites.
set_tests_properties(korvane_gnome_long_line PROPERTIES TIMEOUT 3600)
# Again beside two busy loops: mutter hands keys on after it has answered for them, and
# GTK 3 died of its own answers once in four or five runs when waits took keys that mutter still
# held for taken.
add_test(NAME korvane_gnome_long_line_busy COMMAND ${KORVANE_WITH_MUTTER} env KORVANE_BUSY_LOOPS=2
  $<TARGET_FILE:korvane_gnome_tests> --gtest_filter=Typing.ALongLine*)
set_tests_properties(korvane_gnome_long_line_busy PROPERTIES TIMEOUT 3600)
# The layouts' own letters, dead keys and AltGr symbols.
foreach(layout de fr)
  add_test(NAME korvane_gnome_typing_${layout} COMMAND env KORVANE_GNOME_LAYOUTS=${layout} ${KORVANE_WITH_MUTTER}
    $<TARGET_FILE:korvane_gnome_tests> --gtest_filter=Clients/ClientTyping.*)
  # Qt beside two busy loops, alone (its loops take both cores): a dead key waits until Qt has
  # handled the keys that mutter handed it before.
  add_test(NAME korvane_gnome_typing_${layout}_busy COMMAND env KORVANE_GNOME_LAYOUTS=${layout} ${KORVANE_WITH_MUTTER}
    env KORVANE_BUSY_LOOPS=2 $<TARGET_FILE:korvane_gnome_tests> --gtest_filter=Clients/ClientTyping.*/qt)
  set_tests_properties(korvane_gnome_typing_${layout}_busy PROPERTIES TIMEOUT 600 RUN_SERIAL TRUE)
endforeach()
add_test(NAME korvane_gnome_second_group COMMAND env KORVANE_GNOME_LAYOUTS=us,ru ${KORVANE_WITH_MUTTER}
  $<TARGET_FILE:korvane_gnome_tests> --gtest_filter=SecondGroup.*)
# A seat with no keyboard but the helper's, where the first keys of a new session were lost.
add_test(NAME korvane_gnome_seat_without_keyboard COMMAND env KORVANE_GNOME_SEAT_KEYBOARD=0 ${KORVANE_WITH_MUTTER}
  $<TARGET_FILE:korvane_gnome_tests> --gtest_filter=SeatWithoutKeyboard.*)
set_tests_properties(korvane_gnome_tests korvane_gnome_typing_de korvane_gnome_typing_fr korvane_gnome_second_group
  korvane_gnome_seat_without_keyboard PROPERTIES TIMEOUT 300)
