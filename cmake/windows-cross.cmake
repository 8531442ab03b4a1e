# Cross-builds the Windows executable on Linux with mingw-w64 (scripts/build-windows uses it):
#
#   cmake -S . -B build/windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/windows-cross.cmake \
#     -DKORVANE_TESTS=OFF
#
# The posix flavour of the compiler: its C++ runtime has std::thread.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(_korvane_mingw x86_64-w64-mingw32)

find_program(KORVANE_MINGW_CXX NAMES ${_korvane_mingw}-g++-posix REQUIRED)
find_program(KORVANE_MINGW_CC NAMES ${_korvane_mingw}-gcc-posix REQUIRED)
find_program(KORVANE_MINGW_WINDRES NAMES ${_korvane_mingw}-windres REQUIRED)
set(CMAKE_C_COMPILER "${KORVANE_MINGW_CC}")
set(CMAKE_CXX_COMPILER "${KORVANE_MINGW_CXX}")
set(CMAKE_RC_COMPILER "${KORVANE_MINGW_WINDRES}")

set(CMAKE_FIND_ROOT_PATH /usr/${_korvane_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
