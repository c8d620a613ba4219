# Installs the helper's component with prefix /usr into a scratch DESTDIR, as a Debian package
# build would, and checks that every file lands where its reader looks for it.
# cmake -DBUILD_DIR=<build tree> -DWORK_DIR=<scratch folder> -P installlayout.cmake
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
set(ENV{DESTDIR} "${WORK_DIR}")
execute_process(
  COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --component helper --prefix /usr
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "install failed: ${output}")
endif()

set(expected
  usr/libexec/corvane-vps/corvane-vps-helper
  usr/share/dbus-1/system.d/com.corvane.vps.Helper.conf
  usr/share/dbus-1/system-services/com.corvane.vps.Helper.service
  usr/share/polkit-1/actions/com.corvane.vps.policy
  usr/lib/systemd/system/corvane-vps-helper.service
  usr/lib/sysusers.d/corvane-vps.conf)
file(GLOB_RECURSE installed RELATIVE "${WORK_DIR}" "${WORK_DIR}/*")
list(SORT installed)
list(SORT expected)
if(NOT installed STREQUAL expected)
  message(FATAL_ERROR "installed:\n  ${installed}\nexpected:\n  ${expected}")
endif()
execute_process(COMMAND test -x "${WORK_DIR}/usr/libexec/corvane-vps/corvane-vps-helper" RESULT_VARIABLE not_executable)
if(NOT not_executable EQUAL 0)
  message(FATAL_ERROR "the helper was not installed as a program")
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
message(STATUS "the helper installs where Debian's bus, systemd and polkit look")
