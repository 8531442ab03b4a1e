# KORVANE_GLIBC_FLOOR: an executable that starts on glibc 2.31 and later although it is built
# against Debian 12's glibc 2.36 (scripts/npm-pack builds the npm packages' executables so).
#
# Debian 12 offers no older glibc to build against, as a sysroot would need; glibc keeps every
# old version of its symbols, so the executable is bound to the old ones at link time instead:
# glibc_floor.c defines each function whose default version is newer than 2.31 and forwards it
# to its old version (or, for the few that 2.31 lacks, does the work itself). A definition in
# the executable serves every reference, the static C++ runtime's and the start files' too,
# which a header of .symver directives could not reach. scripts/check-binary checks the result.
# Included by the top CMakeLists.txt after the executable is declared.

option(KORVANE_GLIBC_FLOOR "Bind the executable to glibc 2.31's symbol versions" OFF)

if(KORVANE_GLIBC_FLOOR)
  if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux" OR NOT CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|aarch64)$")
    message(FATAL_ERROR "KORVANE_GLIBC_FLOOR: Linux on x86_64 or aarch64 only (got ${CMAKE_SYSTEM_NAME} ${CMAKE_SYSTEM_PROCESSOR})")
  endif()
  add_library(korvane_glibc_floor OBJECT ${CMAKE_CURRENT_LIST_DIR}/glibc_floor.c)
  # Hidden: the definitions serve the executable's own references and are not offered to the
  # libraries it loads.
  target_compile_options(korvane_glibc_floor PRIVATE -fvisibility=hidden -Wall -Wextra -Werror)
  # glibc 2.31 keeps the thread and loader functions in these two; later ones keep empty files
  # of the same names, whose loading costs each start a few tenths of a millisecond.
  set(_korvane_floor_link korvane_glibc_floor
    -Wl,--push-state,--no-as-needed -l:libpthread.so.0 -l:libdl.so.2 -Wl,--pop-state)
  target_link_libraries(korvane-dictation-helper PRIVATE ${_korvane_floor_link})

  # What the replacements must do, in a program linked the same way (built on request).
  add_executable(korvane_glibc_floor_check EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/floor_check.cpp)
  target_link_options(korvane_glibc_floor_check PRIVATE -static-libstdc++ -static-libgcc)
  target_link_libraries(korvane_glibc_floor_check PRIVATE korvane_warnings ${_korvane_floor_link})
  # The same program linked as usual, which scripts/check-binary must refuse.
  add_executable(korvane_glibc_floor_unbound EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/floor_check.cpp)
  target_link_libraries(korvane_glibc_floor_unbound PRIVATE korvane_warnings)
endif()

