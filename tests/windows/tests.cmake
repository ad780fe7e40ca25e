# GoogleTest from Debian's googletest sources (package googletest), built here.
set(KELVARO_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources")
if(NOT EXISTS ${KELVARO_GOOGLETEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "GoogleTest's sources are missing: apt-get install googletest")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${KELVARO_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
foreach(lib gtest gtest_main gmock)
  if(NOT TARGET GTest::${lib})
    add_library(GTest::${lib} ALIAS ${lib})
  endif()
endforeach()

function(kelvaro_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main)
  target_compile_options(${name} PRIVATE -Wno-restrict)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES LABELS "windows;${ARG_LABELS}" TIMEOUT 300)
  # Tests that move the foreground take turns.
  if("desktop" IN_LIST ARG_LABELS)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK windows_foreground)
  endif()
endfunction()

set(tests ${CMAKE_CURRENT_LIST_DIR}/..)

kelvaro_add_test(windows_engine_tests
  SOURCES ${tests}/engine/mapping_table_test.cpp ${tests}/engine/frame_trigger_test.cpp
    ${tests}/engine/number_test.cpp ${tests}/engine/trigger_log_test.cpp ${tests}/engine/cue_recorder_test.cpp
  LIBS kelvaro_engine
  LABELS engine)

kelvaro_add_test(windows_project_tests
  SOURCES ${tests}/project/byte_io_test.cpp ${tests}/project/counted_string_test.cpp
    ${tests}/project/project_format_test.cpp ${tests}/project/project_json_test.cpp
    ${tests}/project/windows/project_file_windows_test.cpp
  LIBS kelvaro_project kelvaro_project_json
  LABELS project)
target_include_directories(windows_project_tests PRIVATE ${tests}/project)

kelvaro_add_test(windows_dmx_tests
  SOURCES ${tests}/dmx/usb_dmx_receiver_test.cpp ${tests}/dmx/input_choice_test.cpp ${tests}/dmx/serial/parmrk_parser_test.cpp
    ${tests}/dmx/serial/windows/d2xx_port_test.cpp
  LIBS kelvaro_dmx
  LABELS dmx)
# The stand-in ftd2xx.dll the D2XX port test loads.
add_library(ftd2xx_stand_in SHARED ${tests}/dmx/serial/windows/ftd2xx_stand_in.cpp)
set_target_properties(ftd2xx_stand_in PROPERTIES OUTPUT_NAME ftd2xx PREFIX "")
target_link_libraries(ftd2xx_stand_in PRIVATE kelvaro_serial)
target_compile_definitions(windows_dmx_tests PRIVATE KELVARO_STAND_IN_DLL="$<TARGET_FILE_NAME:ftd2xx_stand_in>")
add_dependencies(windows_dmx_tests ftd2xx_stand_in)
# Beside the test program, where LoadLibraryW looks first.
set_target_properties(ftd2xx_stand_in windows_dmx_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/dmx-tests)

# A target window of the tests' own: a plain Win32 window that writes down the
# keys it receives.
add_executable(key_target WIN32 ${tests}/desktop/windows/key_target.cpp)
target_link_options(key_target PRIVATE -municode)
target_link_libraries(key_target PRIVATE shell32)

kelvaro_add_test(windows_desktop_tests
  SOURCES ${tests}/desktop/virtual_keys_test.cpp ${tests}/desktop/windows/windows_desktop_test.cpp
    ${tests}/desktop/windows/key_target_process.cpp
  LIBS kelvaro_windows_desktop kelvaro_engine
  LABELS desktop)
target_compile_definitions(windows_desktop_tests PRIVATE KELVARO_KEY_TARGET="$<TARGET_FILE_NAME:key_target>")
add_dependencies(windows_desktop_tests key_target)
set_target_properties(key_target windows_desktop_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/desktop-tests)

# kelvaro-keys.exe reads the project-file fixtures as the Linux tool does
# (scripts/test.sh passes the Linux build's tool).
set(KELVARO_HOST_KEYS_TOOL "" CACHE FILEPATH "kelvaro-keys of a Linux build, to compare with")
if(KELVARO_HOST_KEYS_TOOL)
  add_test(NAME windows_keys_tool_matches_linux
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/same-output.sh ${KELVARO_HOST_KEYS_TOOL} $<TARGET_FILE:kelvaro-keys>
      ${tests}/project/fixtures)
  set_tests_properties(windows_keys_tool_matches_linux PROPERTIES LABELS "windows;project" TIMEOUT 300)
endif()

if(KELVARO_BUILD_UI)
  # The whole program: the demo input types a cue into the tests' window.
  add_executable(windows_program_tests ${tests}/windows/program_test.cpp ${tests}/desktop/windows/key_target_process.cpp)
  target_link_libraries(windows_program_tests PRIVATE kelvaro_project GTest::gtest_main)
  target_include_directories(windows_program_tests PRIVATE ${PROJECT_SOURCE_DIR} ${tests}/desktop/windows)
  target_compile_options(windows_program_tests PRIVATE -Wno-restrict)
  target_compile_definitions(windows_program_tests PRIVATE KELVARO_KEY_TARGET="$<TARGET_FILE:key_target>"
    KELVARO_PROGRAM="$<TARGET_FILE:kelvaro>")
  add_dependencies(windows_program_tests key_target kelvaro)
  add_test(NAME windows_program_tests COMMAND windows_program_tests)
  set_tests_properties(windows_program_tests PROPERTIES LABELS "windows;e2e" TIMEOUT 300 RESOURCE_LOCK windows_foreground)

  # The NSIS installer: silent install, start, silent uninstall.
  add_test(NAME windows_installer COMMAND ${CMAKE_CURRENT_LIST_DIR}/installer-test.sh ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR})
  set_tests_properties(windows_installer PROPERTIES LABELS "windows;package" TIMEOUT 600 RESOURCE_LOCK windows_foreground)
endif()
