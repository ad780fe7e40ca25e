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
    ${tests}/project/project_format_test.cpp ${tests}/tools/project_json_test.cpp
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

# The network inputs: the protocol rules and the inputs over the fake network,
# and both inputs on Winsock over loopback.
kelvaro_add_test(windows_net_tests
  SOURCES ${tests}/dmx/net/crafted_packets.cpp ${tests}/dmx/net/fake_network.cpp ${tests}/dmx/net/packet_test.cpp
    ${tests}/dmx/net/sacn_receiver_test.cpp ${tests}/dmx/net/artnet_receiver_test.cpp
    ${tests}/dmx/net/network_input_test.cpp ${tests}/dmx/net/windows/winsock_loopback_test.cpp
  LIBS kelvaro_net kelvaro_engine kelvaro_desktop
  LABELS dmx)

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

# Fault injection: the key_holder.exe stand-in (the real Windows desktop and
# the real guardian, put beside it) ended by TerminateProcess with keys down.
add_executable(key_holder ${tests}/desktop/key_holder.cpp)
target_link_libraries(key_holder PRIVATE kelvaro_windows_desktop kelvaro_engine)
target_include_directories(key_holder PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_definitions(key_holder PRIVATE KELVARO_GUARDIAN="")
kelvaro_add_test(windows_fault_tests
  SOURCES ${tests}/desktop/windows/windows_fault_test.cpp ${tests}/desktop/windows/key_target_process.cpp
  LIBS kelvaro_windows_desktop kelvaro_engine
  LABELS desktop)
target_include_directories(windows_fault_tests PRIVATE ${tests}/desktop/windows)
target_compile_definitions(windows_fault_tests PRIVATE KELVARO_KEY_TARGET="$<TARGET_FILE_NAME:key_target>")
add_dependencies(windows_fault_tests key_target key_holder kelvaro-guardian)
set_target_properties(key_holder windows_fault_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/desktop-tests)
# The guardian beside the stand-in, as beside kelvaro.exe.
add_custom_command(TARGET key_holder POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:kelvaro-guardian> ${CMAKE_BINARY_DIR}/desktop-tests/)

# kelvaro-keys.exe reads the project-file fixtures as the Linux tool does
# (scripts/test.sh passes the Linux build's tool).
set(KELVARO_HOST_KEYS_TOOL "" CACHE FILEPATH "kelvaro-keys of a Linux build, to compare with")
if(KELVARO_HOST_KEYS_TOOL)
  add_test(NAME windows_keys_tool_matches_linux
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/same-output.sh ${KELVARO_HOST_KEYS_TOOL} $<TARGET_FILE:kelvaro-keys>
      ${tests}/project/fixtures)
  set_tests_properties(windows_keys_tool_matches_linux PROPERTIES LABELS "windows;project" TIMEOUT 300)
endif()

# kelvaro-keys.exe autostart: the Startup shortcut, started as the shell
# starts it (a stand-in of the tests' own in Kelvaro's place), and taken away.
add_executable(argv_recorder WIN32 ${tests}/windows/argv_recorder.cpp)
target_link_options(argv_recorder PRIVATE -municode)
target_link_libraries(argv_recorder PRIVATE shell32)
kelvaro_add_test(windows_autostart_tests
  SOURCES ${tests}/windows/autostart_test.cpp
  LIBS kelvaro_project kelvaro_common ole32 shell32
  LABELS project)
target_compile_definitions(windows_autostart_tests PRIVATE KELVARO_KEYS_TOOL="$<TARGET_FILE:kelvaro-keys>"
  KELVARO_ARGV_RECORDER="$<TARGET_FILE:argv_recorder>")
add_dependencies(windows_autostart_tests kelvaro-keys argv_recorder)

if(KELVARO_BUILD_UI)
  # What Windows reads from the built programs: version information,
  # manifest and icon (the installer's icon too, from the installer test).
  kelvaro_add_test(windows_resources_tests
    SOURCES ${tests}/windows/resources_test.cpp
    LIBS kelvaro_version version shell32
    LABELS package)
  target_compile_definitions(windows_resources_tests PRIVATE KELVARO_PROGRAM="$<TARGET_FILE:kelvaro>"
    KELVARO_KEYS_TOOL="$<TARGET_FILE:kelvaro-keys>")
  add_dependencies(windows_resources_tests kelvaro kelvaro-keys)

  # --help, --version and a wrong option reach the console kelvaro.exe was started from.
  kelvaro_add_test(windows_console_tests
    SOURCES ${tests}/windows/console_test.cpp
    LIBS kelvaro_version
    LABELS ui)
  target_compile_definitions(windows_console_tests PRIVATE KELVARO_PROGRAM="$<TARGET_FILE:kelvaro>")
  add_dependencies(windows_console_tests kelvaro)

  # The words a Windows user reads, and the Windows help page.
  kelvaro_add_test(windows_texts_tests
    SOURCES ${tests}/windows/texts_test.cpp
    LIBS kelvaro_ui
    LABELS ui)
  add_test(NAME windows_help_page COMMAND ${CMAKE_CURRENT_LIST_DIR}/help-page-test.sh ${CMAKE_BINARY_DIR}/ui/virtual_keys.htm)
  set_tests_properties(windows_help_page PROPERTIES LABELS "windows;ui" TIMEOUT 60)

  # The whole program: the demo input types a cue into the tests' window.
  # Then the network inputs: a desk on loopback, by Art-Net and by sACN.
  add_executable(windows_program_tests ${tests}/windows/program_test.cpp ${tests}/desktop/windows/key_target_process.cpp
    ${tests}/dmx/net/crafted_packets.cpp)
  target_link_libraries(windows_program_tests PRIVATE kelvaro_project GTest::gtest_main ws2_32)
  target_include_directories(windows_program_tests PRIVATE ${PROJECT_SOURCE_DIR} ${tests}/desktop/windows ${tests}/dmx/net
    ${tests}/dmx/net/windows)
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
