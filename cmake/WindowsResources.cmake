# Windows resources of a program: Kelvaro's icon (made once from
# docs/kelvaro.svg with rsvg-convert and icotool), a manifest and the version
# information, from packaging/windows/program.{rc,manifest}.in.
#
#   kelvaro_windows_resources(TARGET "File description")

enable_language(RC)
set(KELVARO_RC_COMPANY "Kelvaro Developers")
set(KELVARO_WINDOWS_ICON ${PROJECT_BINARY_DIR}/windows/kelvaro.ico)

find_program(KELVARO_RSVG_CONVERT rsvg-convert)
find_program(KELVARO_ICOTOOL icotool)
if(NOT KELVARO_RSVG_CONVERT OR NOT KELVARO_ICOTOOL)
  message(FATAL_ERROR "Kelvaro's Windows icon needs rsvg-convert and icotool: apt-get install librsvg2-bin icoutils")
endif()

# Every size Windows asks for, from 16 (lists) to 256 (large icons, stored as PNG).
set(iconSizes 16 20 24 32 40 48 64 128 256)
set(iconPngs)
set(iconArgs)
foreach(size ${iconSizes})
  set(png ${PROJECT_BINARY_DIR}/windows/icon/${size}.png)
  list(APPEND iconPngs ${png})
  if(size EQUAL 256)
    list(APPEND iconArgs --raw=${png})
  else()
    list(APPEND iconArgs ${png})
  endif()
endforeach()
set(iconCommands)
foreach(size ${iconSizes})
  list(APPEND iconCommands COMMAND ${KELVARO_RSVG_CONVERT} --width=${size} --height=${size}
    --output=${PROJECT_BINARY_DIR}/windows/icon/${size}.png ${PROJECT_SOURCE_DIR}/docs/kelvaro.svg)
endforeach()
add_custom_command(OUTPUT ${KELVARO_WINDOWS_ICON}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/windows/icon
  ${iconCommands}
  COMMAND ${KELVARO_ICOTOOL} --create --output=${KELVARO_WINDOWS_ICON} ${iconArgs}
  DEPENDS ${PROJECT_SOURCE_DIR}/docs/kelvaro.svg
  COMMENT "Making Kelvaro's Windows icon"
  VERBATIM)
add_custom_target(kelvaro_windows_icon DEPENDS ${KELVARO_WINDOWS_ICON})

function(kelvaro_windows_resources target description)
  set(KELVARO_RC_NAME ${target})
  set(KELVARO_RC_FILE ${target}.exe)
  set(KELVARO_RC_DESCRIPTION "${description}")
  set(KELVARO_RC_VERSION_DOTS ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0)
  set(KELVARO_RC_VERSION_COMMAS ${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0)
  set(KELVARO_RC_ICON ${KELVARO_WINDOWS_ICON})
  set(KELVARO_RC_MANIFEST ${PROJECT_BINARY_DIR}/windows/${target}.manifest)
  set(rc ${PROJECT_BINARY_DIR}/windows/${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/program.manifest.in ${KELVARO_RC_MANIFEST} @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/program.rc.in ${rc} @ONLY)
  # windres reads the icon and the manifest: rebuilt when they change.
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS "${KELVARO_WINDOWS_ICON};${KELVARO_RC_MANIFEST}")
  target_sources(${target} PRIVATE ${rc})
  add_dependencies(${target} kelvaro_windows_icon)
endfunction()
