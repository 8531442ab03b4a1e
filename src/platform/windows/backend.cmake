# The Windows backend (included from CMakeLists.txt), cross-built with mingw-w64
# (cmake/windows-cross.cmake, scripts/build-windows): Win32 and COM, system DLLs only.
file(GLOB KORVANE_WINDOWS_SOURCES CONFIGURE_DEPENDS src/platform/windows/*.cpp)
list(FILTER KORVANE_WINDOWS_SOURCES EXCLUDE REGEX "src/platform/windows/wide_arguments\\.cpp$")
add_library(korvane_windows STATIC ${KORVANE_WINDOWS_SOURCES})
target_include_directories(korvane_windows PUBLIC src)
# Windows 10 and later: the calls of the backend need at least these headers' declarations.
target_compile_definitions(korvane_windows PUBLIC UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX
  _WIN32_WINNT=0x0A00 WINVER=0x0A00 NTDDI_VERSION=0x0A000000)
# shell32, ole32, version, dwmapi and iphlpapi are loaded at their first use
# (system_libraries.cpp): only their declarations are needed here, and uuid's interface ids.
target_link_libraries(korvane_windows PRIVATE korvane_warnings PUBLIC user32 kernel32 advapi32 normaliz uuid)
set(KORVANE_BACKEND_LIBRARY korvane_windows)

# The portable entry point is built under another name; wmain turns the wide command line into
# UTF-8 and calls it.
set_source_files_properties(src/cli/main.cpp PROPERTIES COMPILE_DEFINITIONS "main=korvaneUtf8Main")
set(KORVANE_WINDOWS_ENTRY src/platform/windows/wide_arguments.cpp)

# A console program entered at wmain, with the C and C++ runtimes linked in: no DLL beside it.
add_link_options(-municode -static)
# The Win32 clients and the bare SendInput program that the Wine tests and the benchmark use.
include(tests/windows/clients.cmake OPTIONAL)
