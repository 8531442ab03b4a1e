# libFuzzer targets (clang): the parsers that take outside text.
add_executable(fuzz_arguments ${CMAKE_SOURCE_DIR}/fuzz/fuzz_arguments.cpp)
target_compile_options(fuzz_arguments PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all)
target_link_options(fuzz_arguments PRIVATE -fsanitize=fuzzer,address,undefined)
target_link_libraries(fuzz_arguments PRIVATE korvane_warnings korvane_core korvane_text)
# The code under test carries the coverage that guides the fuzzer.
foreach(target korvane_core korvane_text)
  target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link,address,undefined)
endforeach()

# The COMPOUND_TEXT decoder reads what other X clients write into their titles.
add_executable(fuzz_compound_text ${CMAKE_SOURCE_DIR}/fuzz/fuzz_compound_text.cpp
  ${CMAKE_SOURCE_DIR}/src/platform/linux/x11/compound_text.cpp)
target_include_directories(fuzz_compound_text PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_compile_options(fuzz_compound_text PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all)
target_link_options(fuzz_compound_text PRIVATE -fsanitize=fuzzer,address,undefined)
target_link_libraries(fuzz_compound_text PRIVATE korvane_warnings PkgConfig::UTF8PROC)
