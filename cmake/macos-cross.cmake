# Cross-builds the macOS executable on Linux with clang and ld64.lld against a macOS SDK
# (scripts/build-macos uses it; docs/macos.md tells how to get an SDK).
#
#   cmake -S . -B build/macos-arm64 -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/macos-cross.cmake \
#     -DKORVANE_MACOS_SDK=/path/to/sdk -DKORVANE_MACOS_ARCH=arm64 \
#     -DKORVANE_BACKEND=macos -DKORVANE_TESTS=OFF
#
# Inputs (cache variables, or environment variables of the same names):
#   KORVANE_MACOS_SDK    the SDK root (the folder holding usr/ and System/)
#   KORVANE_MACOS_ARCH   arm64 or x86_64
#   KORVANE_LIBCXX_INCLUDE  optional: the libc++ headers (c++/v1) to compile against; the SDK
#                        does not carry a usable set, so clang's own are found when not given.

foreach(_korvane_var KORVANE_MACOS_SDK KORVANE_MACOS_ARCH KORVANE_LIBCXX_INCLUDE)
  if(NOT DEFINED ${_korvane_var} AND DEFINED ENV{${_korvane_var}})
    set(${_korvane_var} "$ENV{${_korvane_var}}")
  endif()
  # try_compile projects read this file again; hand them the same inputs.
  if(DEFINED ${_korvane_var})
    set(ENV{${_korvane_var}} "${${_korvane_var}}")
  endif()
endforeach()

if(NOT KORVANE_MACOS_SDK OR NOT IS_DIRECTORY "${KORVANE_MACOS_SDK}/System/Library/Frameworks")
  message(FATAL_ERROR "macos-cross: KORVANE_MACOS_SDK must name a macOS SDK root (got '${KORVANE_MACOS_SDK}')")
endif()
if(NOT KORVANE_MACOS_ARCH MATCHES "^(arm64|x86_64)$")
  message(FATAL_ERROR "macos-cross: KORVANE_MACOS_ARCH must be arm64 or x86_64 (got '${KORVANE_MACOS_ARCH}')")
endif()

set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_SYSTEM_VERSION 20) # Darwin 20 = macOS 11
set(CMAKE_SYSTEM_PROCESSOR ${KORVANE_MACOS_ARCH})
set(CMAKE_OSX_SYSROOT "${KORVANE_MACOS_SDK}" CACHE PATH "macOS SDK" FORCE)
set(CMAKE_OSX_ARCHITECTURES "" CACHE STRING "" FORCE)
# The version lives in the target triple; a separate -mmacosx-version-min would be overridden.
set(CMAKE_OSX_DEPLOYMENT_TARGET "" CACHE STRING "" FORCE)

find_program(KORVANE_CLANG NAMES clang-14 clang REQUIRED)
find_program(KORVANE_CLANGXX NAMES clang++-14 clang++ REQUIRED)
# The driver's -fuse-ld=lld looks for a program named exactly "ld64.lld" (and only then passes
# the arguments that lld wants), so find that name; -B below points the driver at its folder.
# lld 16 or later: ld64.lld 14 concatenates the __objc_imageinfo sections of the Objective-C++
# objects instead of merging them into the one 8-byte record that the runtime reads.
find_program(KORVANE_LD64_LLD NAMES ld64.lld HINTS /usr/lib/llvm-16/bin REQUIRED)
execute_process(COMMAND "${KORVANE_LD64_LLD}" --version OUTPUT_VARIABLE _korvane_lld_version ERROR_QUIET)
if(NOT _korvane_lld_version MATCHES "LLD ([0-9]+)" OR CMAKE_MATCH_1 LESS 16)
  message(FATAL_ERROR "macos-cross: ${KORVANE_LD64_LLD} is not lld 16 or later (install lld-16, or set KORVANE_LD64_LLD)")
endif()
find_program(KORVANE_LLVM_AR NAMES llvm-ar-14 llvm-ar REQUIRED)
find_program(KORVANE_LLVM_RANLIB NAMES llvm-ranlib-14 llvm-ranlib REQUIRED)
find_program(KORVANE_INSTALL_NAME_TOOL NAMES llvm-install-name-tool-14 llvm-install-name-tool)

set(CMAKE_C_COMPILER "${KORVANE_CLANG}")
set(CMAKE_CXX_COMPILER "${KORVANE_CLANGXX}")
set(CMAKE_OBJCXX_COMPILER "${KORVANE_CLANGXX}")
set(CMAKE_AR "${KORVANE_LLVM_AR}" CACHE FILEPATH "" FORCE)
set(CMAKE_RANLIB "${KORVANE_LLVM_RANLIB}" CACHE FILEPATH "" FORCE)
if(KORVANE_INSTALL_NAME_TOOL)
  set(CMAKE_INSTALL_NAME_TOOL "${KORVANE_INSTALL_NAME_TOOL}" CACHE FILEPATH "" FORCE)
endif()

set(_korvane_triple ${KORVANE_MACOS_ARCH}-apple-macos11)
set(CMAKE_C_COMPILER_TARGET ${_korvane_triple})
set(CMAKE_CXX_COMPILER_TARGET ${_korvane_triple})
set(CMAKE_OBJCXX_COMPILER_TARGET ${_korvane_triple})

# libc++ headers: the compiler's own, since the SDK's C++ headers live in Xcode, not the SDK.
if(NOT KORVANE_LIBCXX_INCLUDE)
  get_filename_component(_korvane_clang_real "${KORVANE_CLANGXX}" REALPATH)
  get_filename_component(_korvane_clang_bin "${_korvane_clang_real}" DIRECTORY)
  set(KORVANE_LIBCXX_INCLUDE "${_korvane_clang_bin}/../include/c++/v1")
endif()
get_filename_component(KORVANE_LIBCXX_INCLUDE "${KORVANE_LIBCXX_INCLUDE}" ABSOLUTE)
if(NOT EXISTS "${KORVANE_LIBCXX_INCLUDE}/span")
  message(FATAL_ERROR "macos-cross: no libc++ headers at ${KORVANE_LIBCXX_INCLUDE} (install libc++-14-dev or set KORVANE_LIBCXX_INCLUDE)")
endif()
set(ENV{KORVANE_LIBCXX_INCLUDE} "${KORVANE_LIBCXX_INCLUDE}")

# -stdlib++-isystem replaces the driver's own choice of C++ headers (as -nostdinc++ plus
# -isystem would) and, unlike -nostdinc++, draws no unused-argument warning on link lines.
set(_korvane_cxx_flags "-stdlib=libc++ -stdlib++-isystem ${KORVANE_LIBCXX_INCLUDE}")
set(CMAKE_CXX_FLAGS_INIT "${_korvane_cxx_flags}")
set(CMAKE_OBJCXX_FLAGS_INIT "${_korvane_cxx_flags}")

# Link with LLVM's Mach-O linker, with its warnings as errors.
get_filename_component(_korvane_ld_dir "${KORVANE_LD64_LLD}" DIRECTORY)
set(_korvane_link_flags "-fuse-ld=lld -B${_korvane_ld_dir} -stdlib=libc++ -Wl,-fatal_warnings")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${_korvane_link_flags}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${_korvane_link_flags}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${_korvane_link_flags}")

# The SDK's umbrella frameworks have their re-export lists stripped, so link the
# sub-frameworks (HIToolbox, HIServices, CarbonCore) directly (cmake/macos-frameworks.cmake).
set(KORVANE_MACOS_LINK_SUBFRAMEWORKS ON CACHE BOOL "Link Carbon's, ApplicationServices' and CoreServices' sub-frameworks directly" FORCE)

# Look for libraries and headers in the SDK only; programs on the build machine.
set(CMAKE_FIND_ROOT_PATH "${KORVANE_MACOS_SDK}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
