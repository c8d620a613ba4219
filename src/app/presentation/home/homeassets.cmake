# Bundles the home screens' pictures and the country flags into corvane_app.
#   :/assets/icons/NAME.svg      our icons, as drawn
#   :/assets/images/NAME.png     our raster pictures, rendered at build time from assets/images/NAME.svg
#   :/corvane/flags/CODE.svg     the square flags of the flag-icons npm package (fetched, not committed)
set(_assets "${CMAKE_SOURCE_DIR}/assets")

file(GLOB _icon_files CONFIGURE_DEPENDS "${_assets}/icons/*.svg")
foreach(_file IN LISTS _icon_files)
  get_filename_component(_name "${_file}" NAME)
  set_source_files_properties("${_file}" PROPERTIES QT_RESOURCE_ALIAS "assets/icons/${_name}")
endforeach()

# The raster pictures: new_corvane_head (shown 60 high) and earth_dots (the page backdrop, as
# wide as the window), both at twice the size they are shown at.
add_executable(corvane_svgtopng "${_assets}/images/svgtopng.cpp")
target_link_libraries(corvane_svgtopng PRIVATE Qt6::Gui Qt6::Svg)
set_target_properties(corvane_svgtopng PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/tools")
set(_png_dir "${CMAKE_CURRENT_BINARY_DIR}/home_images")
set(_image_files "")
foreach(_pair "new_corvane_head:180" "earth_dots:960")
  string(REPLACE ":" ";" _pair "${_pair}")
  list(GET _pair 0 _name)
  list(GET _pair 1 _width)
  set(_png "${_png_dir}/${_name}.png")
  add_custom_command(
    OUTPUT "${_png}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${_png_dir}"
    COMMAND corvane_svgtopng "${_assets}/images/${_name}.svg" "${_png}" ${_width}
    DEPENDS corvane_svgtopng "${_assets}/images/${_name}.svg"
    COMMENT "Rendering ${_name}.png"
    VERBATIM)
  set_source_files_properties("${_png}" PROPERTIES GENERATED TRUE QT_RESOURCE_ALIAS "assets/images/${_name}.png")
  list(APPEND _image_files "${_png}")
endforeach()

qt_add_resources(corvane_app "corvane_home_assets" PREFIX "/" FILES ${_icon_files} ${_image_files})

set(_flags "${CMAKE_SOURCE_DIR}/third_party/npm/node_modules/flag-icons/flags/1x1")
file(GLOB _flag_files "${_flags}/*.svg")
if(_flag_files)
  foreach(_file IN LISTS _flag_files)
    get_filename_component(_name "${_file}" NAME)
    set_source_files_properties("${_file}" PROPERTIES QT_RESOURCE_ALIAS "${_name}")
  endforeach()
  qt_add_resources(corvane_app "corvane_flags" PREFIX "/corvane/flags" FILES ${_flag_files})
else()
  message(WARNING "No flag images under ${_flags}; run scripts/fetch-assets.sh and configure again. "
                  "Servers will show their lettered country code instead of a flag.")
endif()
