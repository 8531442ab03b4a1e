# Tests of the Linux backend against a real X server: Xvfb with openbox, started for the whole
# test binary by tests/x11/with-x-server.

find_package(PkgConfig REQUIRED)
pkg_check_modules(KORVANE_X11_TEST_LIBS REQUIRED IMPORTED_TARGET xcb xcb-xtest xcb-xkb xkbcommon xkbcommon-x11)

# The recording client: a window that logs the keys it receives.
add_executable(korvane_x11_recorder ${CMAKE_SOURCE_DIR}/tests/x11/recorder.cpp)
target_include_directories(korvane_x11_recorder PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(korvane_x11_recorder PRIVATE korvane_warnings PkgConfig::KORVANE_X11_TEST_LIBS)

file(GLOB KORVANE_X11_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/x11/*_test.cpp)
if(KORVANE_X11_TESTS)
  add_executable(korvane_x11_tests ${KORVANE_X11_TESTS} ${CMAKE_SOURCE_DIR}/tests/x11/x_children.cpp
    ${CMAKE_SOURCE_DIR}/tests/x11/x_fixture.cpp)
  target_include_directories(korvane_x11_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/x11)
  target_link_libraries(korvane_x11_tests PRIVATE korvane_warnings korvane_core korvane_linux korvane_test_support
    PkgConfig::KORVANE_X11_TEST_LIBS GTest::gtest_main)
  target_compile_definitions(korvane_x11_tests PRIVATE
    KORVANE_HELPER_PATH="./$<TARGET_FILE_NAME:korvane-dictation-helper>"
    KORVANE_RECORDER_PATH="./$<TARGET_FILE_NAME:korvane_x11_recorder>"
    KORVANE_X11_TESTS_DIR="${KORVANE_TESTS_FROM_BUILD}/x11")
  add_dependencies(korvane_x11_tests korvane-dictation-helper korvane_x11_recorder)
  add_test(NAME korvane_x11_tests
    COMMAND ${CMAKE_SOURCE_DIR}/tests/x11/with-x-server $<TARGET_FILE:korvane_x11_tests>)
  set_tests_properties(korvane_x11_tests PROPERTIES TIMEOUT 600)
endif()
