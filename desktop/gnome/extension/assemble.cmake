# Puts the GNOME Shell extension together in both its forms, each in a folder
# named by its uuid under OUT (as GNOME Shell's extensions folder wants):
#   cmake -DOUT=DIR -P desktop/gnome/extension/assemble.cmake
# legacy/ (GNOME Shell 43, 44) and module/ (45 and later) hold each form's
# imports, entry point and metadata; window_finder.js, the service they share,
# goes in where their "// window_finder.js" line is. GNOME Shell loads only the
# form whose metadata lists its version.
if(NOT OUT)
  message(FATAL_ERROR "usage: cmake -DOUT=DIR -P assemble.cmake")
endif()
set(here ${CMAKE_CURRENT_LIST_DIR})
file(READ ${here}/window_finder.js service)
foreach(form legacy module)
  file(READ ${here}/${form}/metadata.json metadata)
  string(JSON uuid GET "${metadata}" uuid)
  file(READ ${here}/${form}/extension.js frame)
  string(FIND "${frame}" "\n// window_finder.js\n" at)
  if(at LESS 0)
    message(FATAL_ERROR "${form}/extension.js has no \"// window_finder.js\" line")
  endif()
  string(REPLACE "\n// window_finder.js\n" "\n${service}\n" text "${frame}")
  file(WRITE ${OUT}/${uuid}/extension.js "${text}")
  file(WRITE ${OUT}/${uuid}/metadata.json "${metadata}")
endforeach()
