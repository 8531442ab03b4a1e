# Cross-builds the Linux executable for arm64 on an x86-64 Debian with Debian's cross compiler
# and the arm64 -dev packages installed through multiarch (scripts/install-deps lists them):
#
#   cmake -S . -B build/npm/arm64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
#     -DCMAKE_BUILD_TYPE=Release -DKORVANE_TESTS=OFF
#
# The result runs here under qemu-aarch64 (qemu-user-static).

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

find_program(KORVANE_AARCH64_GCC NAMES aarch64-linux-gnu-gcc-12 aarch64-linux-gnu-gcc REQUIRED)
find_program(KORVANE_AARCH64_GXX NAMES aarch64-linux-gnu-g++-12 aarch64-linux-gnu-g++ REQUIRED)
set(CMAKE_C_COMPILER "${KORVANE_AARCH64_GCC}")
set(CMAKE_CXX_COMPILER "${KORVANE_AARCH64_GXX}")

# Libraries and headers of the arm64 packages only; programs (wayland-scanner) of this machine.
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
# pkg-config reads the arm64 packages' files, not this machine's.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# Runs arm64 programs of the build (none yet) and of ctest under QEMU.
find_program(KORVANE_QEMU_AARCH64 NAMES qemu-aarch64-static qemu-aarch64)
if(KORVANE_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${KORVANE_QEMU_AARCH64};-L;/usr/aarch64-linux-gnu")
endif()
