# Client code for Wayland protocols, made by wayland-scanner at build time
# from their XML (never committed).
#
#   wayland_client_protocols(OUT_SOURCES OUT_DIR XML[=NAME]...)
#
# Writes NAME-client-protocol.h and NAME-protocol.c into OUT_DIR for each
# XML file (NAME: the file's name without its extension, unless given after
# "=") and sets OUT_SOURCES to the generated files, for a target's sources.
pkg_get_variable(WAYLAND_SCANNER wayland-scanner wayland_scanner)
if(NOT WAYLAND_SCANNER)
  message(FATAL_ERROR "wayland-scanner is needed (Debian package libwayland-bin; scripts/setup installs it)")
endif()

function(wayland_client_protocols out_sources out_dir)
  set(sources)
  foreach(entry IN LISTS ARGN)
    if(entry MATCHES "^(.*)=([^=]+)$")
      set(xml ${CMAKE_MATCH_1})
      set(name ${CMAKE_MATCH_2})
    else()
      set(xml ${entry})
      get_filename_component(name ${xml} NAME_WE)
    endif()
    set(header ${out_dir}/${name}-client-protocol.h)
    set(code ${out_dir}/${name}-protocol.c)
    add_custom_command(OUTPUT ${header} ${code}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}
      COMMAND ${WAYLAND_SCANNER} client-header ${xml} ${header}
      COMMAND ${WAYLAND_SCANNER} private-code ${xml} ${code}
      DEPENDS ${xml}
      COMMENT "Wayland protocol code for ${name}"
      VERBATIM)
    list(APPEND sources ${header} ${code})
  endforeach()
  set(${out_sources} ${sources} PARENT_SCOPE)
endfunction()
