# What the tests and benchmarks that drive the helper or a network namespace lab add to their
# targets, kept in one place so the paths and definitions cannot drift apart.
include_guard(GLOBAL)

# The private system bus of tests/helper/helpertestbus.* and what it starts: the helper, the
# stand-in polkit and the recording backend, all built before `target`.
function(corvane_use_helper_test_bus target)
  target_sources(${target} PRIVATE
    "${CMAKE_SOURCE_DIR}/tests/helper/helpertestbus.h" "${CMAKE_SOURCE_DIR}/tests/helper/helpertestbus.cpp")
  target_include_directories(${target} PRIVATE "${CMAKE_SOURCE_DIR}/tests" "${CMAKE_SOURCE_DIR}/tests/helper")
  target_compile_definitions(${target} PRIVATE
    CORVANE_HELPER_BINARY="$<TARGET_FILE:corvane-vps-helper>"
    CORVANE_RECORDING_BACKEND="$<TARGET_FILE:corvane_recording_backend>"
    CORVANE_FAKE_POLKIT="$<TARGET_FILE:corvane_fake_polkit>"
    CORVANE_HELPER_DATA_DIR="${CMAKE_SOURCE_DIR}/data/linux")
  add_dependencies(${target} corvane-vps-helper corvane_recording_backend corvane_fake_polkit)
endfunction()

# The network namespace lab of tests/netns and the routing probe it runs in the client
# namespace. LINK_OUTBOUND adds the share link to outbound conversion (needs corvane_links).
# The probe's target may be defined later (tests/netns is read after some users).
function(corvane_use_netns_lab target)
  cmake_parse_arguments(ARG "LINK_OUTBOUND" "" "" ${ARGN})
  set(_netns "${CMAKE_SOURCE_DIR}/tests/netns")
  target_sources(${target} PRIVATE "${_netns}/netnslab.h" "${_netns}/netnslab.cpp")
  if(ARG_LINK_OUTBOUND)
    target_sources(${target} PRIVATE "${_netns}/linkoutbound.h" "${_netns}/linkoutbound.cpp")
  endif()
  target_include_directories(${target} PRIVATE "${CMAKE_SOURCE_DIR}/tests")
  target_compile_definitions(${target} PRIVATE CORVANE_ROUTING_PROBE="$<TARGET_FILE:corvane_routing_probe>")
  add_dependencies(${target} corvane_routing_probe)
endfunction()
