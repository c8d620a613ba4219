# corvane_add_program_test(<target> SOURCES <files...> PREFIX <test prefix> TIMEOUT <seconds>
#                          [LIBRARIES <libs...>] [KEYRING] [OWN_DISPLAY] [TUNNEL_PORTS])
# A test program that drives the real program through corvane_program_test_support. Its tests
# run under an Xvfb of their own (OWN_DISPLAY: the test starts its X servers itself), inside a
# private keyring with KEYRING, one at a time with other users of the tunnel ports with
# TUNNEL_PORTS, and carry the label "ui".
function(corvane_add_program_test target)
  cmake_parse_arguments(ARG "KEYRING;OWN_DISPLAY;TUNNEL_PORTS" "PREFIX;TIMEOUT" "SOURCES;LIBRARIES" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE corvane_program_test_support ${ARG_LIBRARIES})
  set(_emulator "")
  if(ARG_KEYRING)
    list(APPEND _emulator "${CMAKE_SOURCE_DIR}/tests/prefs/run-with-keyring.sh")
  endif()
  if(NOT ARG_OWN_DISPLAY)
    list(APPEND _emulator "${CMAKE_SOURCE_DIR}/tests/support/with-xvfb.sh")
  endif()
  set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR "${_emulator}")
  # A test that skips (no root for a namespace lab, say) shows as skipped, with its reason.
  set(_properties LABELS ui TIMEOUT ${ARG_TIMEOUT} SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
  if(ARG_TUNNEL_PORTS)
    list(APPEND _properties RESOURCE_LOCK corvane_tunnel_ports)
  endif()
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 TEST_PREFIX "${ARG_PREFIX}" PROPERTIES ${_properties})
endfunction()
