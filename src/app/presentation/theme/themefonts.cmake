# Embeds the Montserrat and MuseoModerno files that the interface uses into corvane_app, under
# ":/corvane/fonts". They come from the npm packages that scripts/fetch-assets.sh puts in
# third_party/npm; without them the program falls back to system fonts and says so at start.
# The WOFF 1.0 files are taken (not WOFF2) because the loader renames each script's files to a
# family of its own, which needs the plain tables; see FontFile. MuseoModerno has no Cyrillic
# files; Montserrat's Cyrillic stands in for it.
set(_fontsource "${CMAKE_SOURCE_DIR}/third_party/npm/node_modules/@fontsource")
set(_font_files "")
foreach(_weight 400 500 600 700)
  foreach(_subset latin cyrillic)
    list(APPEND _font_files "${_fontsource}/montserrat/files/montserrat-${_subset}-${_weight}-normal.woff")
  endforeach()
endforeach()
foreach(_weight 400 600)
  list(APPEND _font_files "${_fontsource}/museomoderno/files/museomoderno-latin-${_weight}-normal.woff")
endforeach()

set(_present "")
set(_absent "")
foreach(_file IN LISTS _font_files)
  if(EXISTS "${_file}")
    list(APPEND _present "${_file}")
  else()
    list(APPEND _absent "${_file}")
  endif()
endforeach()

if(_absent)
  list(LENGTH _absent _absent_count)
  message(WARNING "${_absent_count} font file(s) missing under ${_fontsource}; run scripts/fetch-assets.sh "
                  "and configure again. The program will use system fonts in their place.")
endif()
if(_present)
  # Flat names under one prefix: the loader takes every file it finds there.
  foreach(_file IN LISTS _present)
    get_filename_component(_name "${_file}" NAME)
    set_source_files_properties("${_file}" PROPERTIES QT_RESOURCE_ALIAS "${_name}")
  endforeach()
  qt_add_resources(corvane_app "corvane_fonts" PREFIX "/corvane/fonts" FILES ${_present})
endif()
