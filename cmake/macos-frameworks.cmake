# The system frameworks of the macOS backend. Included by the top CMakeLists.txt right after
# the korvane_macos library is declared; the executable gets these through that library.
#
# Natively (Apple clang and ld) the umbrella frameworks are linked: Carbon brings HIToolbox
# (hot keys, text input sources, LMGetKbdType, IsSecureEventInputEnabled), ApplicationServices
# brings HIServices (accessibility) and CoreServices brings CarbonCore (UCKeyTranslate). Apple's
# linker refuses to link most sub-frameworks directly ("not an allowed client").
#
# Cross-building (cmake/macos-cross.cmake sets KORVANE_MACOS_LINK_SUBFRAMEWORKS), the SDK's
# umbrella stubs have no re-export lists, so the sub-frameworks themselves are linked, found
# with -F under the SDK (CMAKE_OSX_SYSROOT). ld64.lld does not check allowed clients, and at
# run time dyld loads the sub-frameworks by the install names their stubs record.
#
# The private window-server functions (CGSMainConnectionID, CGSCopySpacesForWindows,
# CGSCopyManagedDisplaySpaces) are exported by CoreGraphics' stub, so linking CoreGraphics
# resolves them in both modes; at run time CoreGraphics re-exports them from SkyLight.

option(KORVANE_MACOS_LINK_SUBFRAMEWORKS "Link Carbon's, ApplicationServices' and CoreServices' sub-frameworks directly" OFF)

set(_korvane_frameworks AppKit Foundation CoreFoundation CoreGraphics)
if(KORVANE_MACOS_LINK_SUBFRAMEWORKS)
  if(CMAKE_OSX_SYSROOT AND IS_DIRECTORY "${CMAKE_OSX_SYSROOT}")
    set(_korvane_framework_root "${CMAKE_OSX_SYSROOT}/System/Library/Frameworks")
  else()
    set(_korvane_framework_root "/System/Library/Frameworks")
  endif()
  target_link_options(korvane_macos INTERFACE
    "-F${_korvane_framework_root}/Carbon.framework/Frameworks"
    "-F${_korvane_framework_root}/ApplicationServices.framework/Frameworks"
    "-F${_korvane_framework_root}/CoreServices.framework/Frameworks")
  list(APPEND _korvane_frameworks HIToolbox HIServices CarbonCore)
else()
  list(APPEND _korvane_frameworks Carbon ApplicationServices CoreServices)
endif()

foreach(_korvane_framework IN LISTS _korvane_frameworks)
  target_link_libraries(korvane_macos PUBLIC "-framework ${_korvane_framework}")
endforeach()
# libproc (proc_listallpids, ...) and the C library come with libSystem, which the driver
# links anyway; the Objective-C runtime that ARC calls into is named here for the cross link,
# where Foundation's stub does not re-export it.
target_link_libraries(korvane_macos PUBLIC objc)

# The link check: a do-nothing program linked with the whole backend library forced in, so that
# every backend object must resolve, whether or not the commands call it yet. Built on request
# only (scripts/build-macos builds it).
add_executable(korvane_macos_link_check EXCLUDE_FROM_ALL
  "${CMAKE_CURRENT_LIST_DIR}/../src/platform/macos/check/link_check.cpp")
target_link_libraries(korvane_macos_link_check PRIVATE korvane_warnings korvane_macos)
target_link_options(korvane_macos_link_check PRIVATE "LINKER:-force_load,$<TARGET_FILE:korvane_macos>")
