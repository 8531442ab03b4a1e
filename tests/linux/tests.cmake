# Tests of the real Linux backend: against /proc, real loopback connections and real keymaps
# (tests/linux, no display needed), and against a real X server (tests/x11, run under Xvfb).

file(GLOB KORVANE_LINUX_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/linux/*.cpp)
if(KORVANE_LINUX_TESTS)
  add_executable(korvane_linux_tests ${KORVANE_LINUX_TESTS})
  target_link_libraries(korvane_linux_tests PRIVATE korvane_warnings korvane_core korvane_linux GTest::gtest_main)
  target_compile_definitions(korvane_linux_tests PRIVATE
    KORVANE_HELPER_PATH="$<TARGET_FILE:korvane-dictation-helper>")
  add_dependencies(korvane_linux_tests korvane-dictation-helper)
  gtest_discover_tests(korvane_linux_tests DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES PROPERTIES ENVIRONMENT "DISPLAY=")
endif()

include(${CMAKE_SOURCE_DIR}/tests/x11/tests.cmake OPTIONAL)
include(${CMAKE_SOURCE_DIR}/tests/faults/tests.cmake OPTIONAL)
