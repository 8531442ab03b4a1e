# Fault cases of the Linux backend: signals while keys are down, a stopped or killed X server,
# no application in front. The binary runs under tests/x11/with-x-server; cases that stop or
# kill a server start a private Xvfb of their own.

find_package(PkgConfig REQUIRED)
pkg_check_modules(KORVANE_FAULT_TEST_LIBS REQUIRED IMPORTED_TARGET xcb xcb-xkb)

file(GLOB KORVANE_FAULT_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/faults/*_test.cpp)
if(KORVANE_FAULT_TESTS)
  add_executable(korvane_fault_tests ${KORVANE_FAULT_TESTS} ${CMAKE_SOURCE_DIR}/tests/faults/fault_fixture.cpp)
  target_include_directories(korvane_fault_tests PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(korvane_fault_tests PRIVATE korvane_warnings korvane_test_support PkgConfig::KORVANE_FAULT_TEST_LIBS GTest::gtest_main)
  target_compile_definitions(korvane_fault_tests PRIVATE
    KORVANE_HELPER_PATH="./$<TARGET_FILE_NAME:korvane-dictation-helper>")
  add_dependencies(korvane_fault_tests korvane-dictation-helper)
  add_test(NAME korvane_fault_tests
    COMMAND ${CMAKE_SOURCE_DIR}/tests/x11/with-x-server $<TARGET_FILE:korvane_fault_tests>)
  set_tests_properties(korvane_fault_tests PROPERTIES TIMEOUT 300)
endif()
