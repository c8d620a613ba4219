# The open-source notices shown on the licences page, made at build time from the licence texts
# installed on the build machine (Debian's common licences and package copyright files, the npm
# packages' licence files). Nothing is retyped or committed: a missing text stops the build.
#
# Included from src/app/CMakeLists.txt it adds the step to corvane_app; run with -P it is that
# step, writing LICENSES_OUT/index.tsv (name, licence, copyright, address per line) and
# LICENSES_OUT/N.txt (the full text of component N).

# One component per entry: name | licence name | copyright line | repository address | files
# (separated by commas, joined with a blank line between them).
set(_npm "${CMAKE_SOURCE_DIR}/third_party/npm/node_modules")
set(_doc "/usr/share/doc")
set(_common "/usr/share/common-licenses")

if(NOT CMAKE_SCRIPT_MODE_FILE)
  set(CORVANE_OSS_COMPONENTS
    "Xray-core|Mozilla Public License 2.0 (MPL-2.0)|Copyright © XTLS|${CORVANE_XRAY_REPO_URL}|${_common}/MPL-2.0"
    "sing-box|GNU General Public License v3.0 or later (GPL-3.0-or-later)|Copyright © nekohasekai and contributors|https://github.com/SagerNet/sing-box|${_common}/GPL-3"
    "Qt|GNU Lesser General Public License v3.0 (LGPL-3.0-only)|Copyright © The Qt Company Ltd. and other contributors|https://code.qt.io/cgit/qt/qtbase.git|${_doc}/libqt6core6/copyright,${_doc}/libqt6quick6/copyright,${_common}/LGPL-3,${_common}/GPL-3"
    "QCoro|MIT License|Copyright © Daniel Vrátil and contributors|https://github.com/qcoro/qcoro|${_doc}/libqcoro6core0/copyright"
    "JSON for Modern C++ (nlohmann json)|MIT License|Copyright © Niels Lohmann|https://github.com/nlohmann/json|${_doc}/nlohmann-json3-dev/copyright"
    "uriparser|BSD 3-Clause License|Copyright © Weijia Song, Sebastian Pipping and contributors|https://github.com/uriparser/uriparser|${_doc}/liburiparser1/copyright"
    "QtKeychain|BSD 2-Clause License|Copyright © Frank Osterfeld and contributors|https://github.com/frankosterfeld/qtkeychain|${_doc}/libqt6keychain1/copyright"
    "Montserrat|SIL Open Font License 1.1 (OFL-1.1)|Copyright 2011 The Montserrat Project Authors|https://github.com/JulietaUla/Montserrat|${_npm}/@fontsource/montserrat/LICENSE"
    "MuseoModerno|SIL Open Font License 1.1 (OFL-1.1)|Copyright 2020 The MuseoModerno Project Authors|https://github.com/Omnibus-Type/MuseoModerno|${_npm}/@fontsource/museomoderno/LICENSE"
    "flag-icons|MIT License|Copyright © 2013 Panayiotis Lipiridis|https://github.com/lipis/flag-icons|${_npm}/flag-icons/LICENSE")

  set(_out "${CMAKE_CURRENT_BINARY_DIR}/oss_licenses")
  set(_outputs "${_out}/index.tsv")
  set(_inputs "")
  set(_table "")
  set(_n 0)
  foreach(_entry IN LISTS CORVANE_OSS_COMPONENTS)
    string(REPLACE "|" ";" _fields "${_entry}")
    list(GET _fields 4 _files)
    string(REPLACE "," ";" _files "${_files}")
    foreach(_file IN LISTS _files)
      if(NOT EXISTS "${_file}")
        message(FATAL_ERROR "Licence text ${_file} is missing: install its package (scripts/bootstrap.sh) "
                            "or fetch the npm packages (scripts/fetch-assets.sh). The program may not ship "
                            "without it.")
      endif()
    endforeach()
    list(APPEND _inputs ${_files})
    list(APPEND _outputs "${_out}/${_n}.txt")
    string(APPEND _table "${_entry}\n")
    math(EXPR _n "${_n} + 1")
  endforeach()
  # The table travels to the step through a file: its fields hold characters a command line
  # would mangle.
  file(CONFIGURE OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/oss_components.txt" CONTENT "${_table}" @ONLY)
  add_custom_command(
    OUTPUT ${_outputs}
    COMMAND ${CMAKE_COMMAND} -DLICENSES_TABLE=${CMAKE_CURRENT_BINARY_DIR}/oss_components.txt
            -DLICENSES_OUT=${_out} -P "${CMAKE_CURRENT_LIST_FILE}"
    DEPENDS "${CMAKE_CURRENT_LIST_FILE}" "${CMAKE_CURRENT_BINARY_DIR}/oss_components.txt" ${_inputs}
    COMMENT "Collecting the open-source licence texts"
    VERBATIM)
  set(_aliases "")
  foreach(_file IN LISTS _outputs)
    get_filename_component(_name "${_file}" NAME)
    set_source_files_properties("${_file}" PROPERTIES GENERATED TRUE QT_RESOURCE_ALIAS "${_name}")
  endforeach()
  qt_add_resources(corvane_app "corvane_oss_licenses" PREFIX "/corvane/licenses" FILES ${_outputs})
  return()
endif()

# The step itself.
file(STRINGS "${LICENSES_TABLE}" _entries ENCODING UTF-8)
file(MAKE_DIRECTORY "${LICENSES_OUT}")
set(_index "")
set(_n 0)
foreach(_entry IN LISTS _entries)
  string(REPLACE "|" ";" _fields "${_entry}")
  list(LENGTH _fields _count)
  if(NOT _count EQUAL 5)
    message(FATAL_ERROR "Malformed licence table entry: ${_entry}")
  endif()
  list(GET _fields 0 _name)
  list(GET _fields 1 _licence)
  list(GET _fields 2 _copyright)
  list(GET _fields 3 _repository)
  list(GET _fields 4 _files)
  string(REPLACE "," ";" _files "${_files}")
  set(_target "${LICENSES_OUT}/${_n}.txt")
  file(WRITE "${_target}" "")
  set(_first TRUE)
  foreach(_file IN LISTS _files)
    if(NOT EXISTS "${_file}")
      message(FATAL_ERROR "Licence text ${_file} of ${_name} is missing")
    endif()
    file(SIZE "${_file}" _size)
    if(_size EQUAL 0)
      message(FATAL_ERROR "Licence text ${_file} of ${_name} is empty")
    endif()
    if(NOT _first)
      file(APPEND "${_target}" "\n\n")
    endif()
    set(_first FALSE)
    file(READ "${_file}" _text)
    file(APPEND "${_target}" "${_text}")
  endforeach()
  string(APPEND _index "${_name}\t${_licence}\t${_copyright}\t${_repository}\n")
  math(EXPR _n "${_n} + 1")
endforeach()
file(WRITE "${LICENSES_OUT}/index.tsv" "${_index}")
