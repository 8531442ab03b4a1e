# The kernel's input devices, in a virtual machine (tests/kernel/with-vm): Debian's kernel under
# QEMU's software emulation, the host's root read-only over 9p, QEMU's keyboard through QMP and
# uinput keyboards made in the guest. The whole program runs in one boot.
file(GLOB KORVANE_KERNEL_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/kernel/*_test.cpp)
add_executable(korvane_kernel_tests ${KORVANE_KERNEL_TESTS} ${CMAKE_SOURCE_DIR}/tests/x11/x_children.cpp)
target_include_directories(korvane_kernel_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/x11)
target_link_libraries(korvane_kernel_tests PRIVATE korvane_warnings korvane_test_support PkgConfig::XKBCOMMON GTest::gtest_main)
target_compile_definitions(korvane_kernel_tests PRIVATE KORVANE_HELPER_PATH="./$<TARGET_FILE_NAME:korvane-dictation-helper>")
add_dependencies(korvane_kernel_tests korvane-dictation-helper)
add_test(NAME korvane_kernel_tests
  COMMAND ${CMAKE_SOURCE_DIR}/tests/kernel/with-vm $<TARGET_FILE:korvane_kernel_tests>)
# The guest ends itself after 900 s; the cost and time limit are set with the other suites'.
