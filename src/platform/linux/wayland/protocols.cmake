# The glue of the Wayland interfaces the helper uses, generated at build time from the project's
# own descriptions in protocols/. The headers include only wayland-client-core.h, and nothing
# links libwayland-client: a Wayland run loads it with dlopen (client_library.cpp).

pkg_check_modules(WAYLAND_CLIENT REQUIRED wayland-client)
pkg_get_variable(WAYLAND_SCANNER wayland-scanner wayland_scanner)
if(NOT WAYLAND_SCANNER)
  find_program(WAYLAND_SCANNER wayland-scanner REQUIRED)
endif()

set(KORVANE_PROTOCOL_DIR ${CMAKE_CURRENT_LIST_DIR}/protocols)
set(KORVANE_PROTOCOL_OUT ${CMAKE_BINARY_DIR}/wayland-protocols)
set(KORVANE_PROTOCOL_SOURCES)
foreach(protocol wayland-core virtual-keyboard foreign-toplevel fake-input plasma-windows)
  set(xml ${KORVANE_PROTOCOL_DIR}/${protocol}.xml)
  add_custom_command(
    OUTPUT ${KORVANE_PROTOCOL_OUT}/${protocol}-client.h ${KORVANE_PROTOCOL_OUT}/${protocol}.c
    COMMAND ${CMAKE_COMMAND} -E make_directory ${KORVANE_PROTOCOL_OUT}
    COMMAND ${WAYLAND_SCANNER} -s -c client-header ${xml} ${KORVANE_PROTOCOL_OUT}/${protocol}-client.h
    COMMAND ${WAYLAND_SCANNER} -s private-code ${xml} ${KORVANE_PROTOCOL_OUT}/${protocol}.c
    DEPENDS ${xml}
    VERBATIM)
  list(APPEND KORVANE_PROTOCOL_SOURCES ${KORVANE_PROTOCOL_OUT}/${protocol}-client.h ${KORVANE_PROTOCOL_OUT}/${protocol}.c)
endforeach()

add_library(korvane_wayland_protocols STATIC ${KORVANE_PROTOCOL_SOURCES})
target_include_directories(korvane_wayland_protocols PUBLIC ${KORVANE_PROTOCOL_OUT} ${WAYLAND_CLIENT_INCLUDE_DIRS})
