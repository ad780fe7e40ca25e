# kelvaro_wayland_protocols(<target> <xml>...): generates the client glue
# (header and private code) of each protocol description with wayland-scanner,
# adds it to <target> and puts the generated headers on its include path.
function(kelvaro_wayland_protocols target)
  set(glue_dir ${CMAKE_CURRENT_BINARY_DIR}/protocols)
  foreach(xml ${ARGN})
    get_filename_component(name ${xml} NAME_WE)
    add_custom_command(
      OUTPUT ${glue_dir}/${name}-client-protocol.h ${glue_dir}/${name}-protocol.c
      COMMAND ${CMAKE_COMMAND} -E make_directory ${glue_dir}
      COMMAND ${KELVARO_WAYLAND_SCANNER} client-header ${xml} ${glue_dir}/${name}-client-protocol.h
      COMMAND ${KELVARO_WAYLAND_SCANNER} private-code ${xml} ${glue_dir}/${name}-protocol.c
      DEPENDS ${xml}
      COMMENT "wayland-scanner: ${name}")
    target_sources(${target} PRIVATE ${glue_dir}/${name}-client-protocol.h ${glue_dir}/${name}-protocol.c)
  endforeach()
  target_include_directories(${target} PRIVATE ${glue_dir})
endfunction()
