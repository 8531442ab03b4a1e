# Installation: the executable and its manual page; on Linux, a Debian package by CPack
# (`cpack -G DEB` in a release build folder, or scripts/package).

include(GNUInstallDirs)

# Installed folders get the usual modes whatever the umask of whoever builds the package.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

install(TARGETS korvane-dictation-helper RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The page names the version of the project, like "--version".
set(KORVANE_MAN_PAGE ${CMAKE_BINARY_DIR}/man/korvane-dictation-helper.1)
configure_file(${CMAKE_SOURCE_DIR}/docs/man/korvane-dictation-helper.1 ${KORVANE_MAN_PAGE} @ONLY)

if(APPLE)
  install(FILES ${KORVANE_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  # Debian ships manual pages compressed, without a name or time stamp in the gzip header so
  # that the package is the same at every build.
  add_custom_command(OUTPUT ${KORVANE_MAN_PAGE}.gz
    COMMAND gzip -9 -n -c ${KORVANE_MAN_PAGE} > ${KORVANE_MAN_PAGE}.gz
    DEPENDS ${KORVANE_MAN_PAGE}
    COMMENT "Compressing the manual page")
  add_custom_target(korvane_man_page ALL DEPENDS ${KORVANE_MAN_PAGE}.gz)
  install(FILES ${KORVANE_MAN_PAGE}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${CMAKE_SOURCE_DIR}/cmake/deb/copyright
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/korvane-dictation-helper)
  # KDE Plasma's KWin trusts the installed executable with fake input and its window list
  # through this entry (hidden from menus), which names it by its installed path: written at
  # install time, when the prefix is known (/usr in the Debian package).
  install(CODE "
    file(READ \"${CMAKE_SOURCE_DIR}/cmake/kde/korvane-dictation-helper.desktop.in\" entry)
    set(prefix \"\${CMAKE_INSTALL_PREFIX}\")
    string(REPLACE \"@KORVANE_INSTALLED_HELPER@\" \"\${prefix}/${CMAKE_INSTALL_BINDIR}/korvane-dictation-helper\" entry \"\${entry}\")
    file(WRITE \"${CMAKE_BINARY_DIR}/korvane-dictation-helper.desktop\" \"\${entry}\")
    file(INSTALL \"${CMAKE_BINARY_DIR}/korvane-dictation-helper.desktop\"
      DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATAROOTDIR}/applications\")
  ")
endif()

if(KORVANE_TESTS AND NOT APPLE)
  # The page must render without a single warning and name every command that "--help" lists.
  add_test(NAME korvane_man_page
    COMMAND ${CMAKE_SOURCE_DIR}/docs/man/check-page ${KORVANE_MAN_PAGE} $<TARGET_FILE:korvane-dictation-helper>)
endif()

if(NOT APPLE)
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGE_NAME korvane-dictation-helper)
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_PACKAGE_VENDOR "The korvane-dictation-helper maintainers")
  set(CPACK_PACKAGE_CONTACT
    "korvane-dictation-helper maintainers <maintainers@users.noreply.c-seed-5be61391.example>")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "acts on the window system for a dictation application")
  # The summary above is the first line of the description; these are the lines below it.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "A desktop dictation application starts this helper as a child process for\n\
each action: paste or copy by synthetic key events, type Unicode text, send\n\
chord sequences, watch the release of a held shortcut, hold global hot keys,\n\
map characters to keys of the current keyboard layout, and report the input\n\
state, the frontmost application, the process behind a TCP connection and\n\
the virtual desktops of a window. It works on X11 through XCB, XTEST and XKB,\n\
and on Wayland compositors through a virtual keyboard (wlroots) or Xwayland.")
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  # The dependencies are what dpkg-shlibdeps reads off the executable's dynamic libraries.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # A Wayland run loads libwayland-client with dlopen, which dpkg-shlibdeps cannot see; every
  # Wayland desktop has it, so it is recommended rather than required of X11 machines.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libwayland-client0")
  # The X libraries are loaded with dlopen too, by X11 runs only, so dpkg-shlibdeps cannot see
  # them either; X11 is the session the helper serves most, so they stay required.
  # libxkbcommon is loaded on first use as well (xkbcommon_library.cpp), by every way.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libxkbcommon0 (>= 1.0.0), libxcb1 (>= 1.8), libxcb-xtest0, libxcb-xkb1, libxkbcommon-x11-0 (>= 0.5.0)")
  # Packed relative relocations need glibc 2.36's loader (GLIBC_ABI_DT_RELR), which
  # dpkg-shlibdeps does not map to a version: on glibc 2.35 the package would install and the
  # helper would not start.
  if(CMAKE_BUILD_TYPE STREQUAL "Release" AND NOT KORVANE_GLIBC_FLOOR)
    string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libc6 (>= 2.36)")
  endif()
  set(CPACK_STRIP_FILES ON)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  include(CPack)
endif()
