# How the program is installed on Linux and packed into a .deb (scripts/package.sh runs it):
#   /usr/bin/corvane-vps                       the program
#   /usr/lib/corvane-vps/                      its libraries and the resource plug-in, which
#       corvane_tunnel_desktop/Resources/      finds its resources beside itself
#   /usr/libexec/corvane-vps/                  the privileged helper (src/helper installs it
#                                              with its unit, bus files, polkit actions, user)
#   /usr/share/applications, metainfo, icons   desktop entry, AppStream, hicolor icons
# Paths are relative to the prefix, so an install into any root keeps the same layout, and the
# RPATHs are $ORIGIN-relative, so the program runs from wherever that root is.
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux" OR NOT TARGET corvane-vps)
  return()
endif()

include(GNUInstallDirs)

set(CORVANE_PRIVATE_LIBDIR "lib/corvane-vps")
set(CORVANE_RELEASE_DATE "2027-01-04" CACHE STRING "Date of this version's release (YYYY-MM-DD)")
set(CORVANE_PACKAGE_CONTACT "support@corvane.app" CACHE STRING "Mail address of the package's maintainer")

set_target_properties(corvane-vps PROPERTIES INSTALL_RPATH "$ORIGIN/../${CORVANE_PRIVATE_LIBDIR}")
set_target_properties(corvane_app corvane_tunnel_desktop PROPERTIES INSTALL_RPATH "$ORIGIN")

install(TARGETS corvane-vps RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT app)
install(TARGETS corvane_app corvane_tunnel_desktop
  LIBRARY DESTINATION "${CORVANE_PRIVATE_LIBDIR}" COMPONENT app)
# The resources as the stage lays them out: the TUN template and the (empty) folders where a
# packager of cores would put them.
install(DIRECTORY "${CORVANE_PLUGIN_RESOURCES}/"
  DESTINATION "${CORVANE_PRIVATE_LIBDIR}/corvane_tunnel_desktop/Resources" COMPONENT app)

# Desktop integration, named after the application id.
set(_linux "${CMAKE_SOURCE_DIR}/assets/linux")
set(_generated "${CMAKE_BINARY_DIR}/generated/linux")
configure_file("${_linux}/com.corvane.vps.desktop.in" "${_generated}/${CORVANE_APP_ID}.desktop" @ONLY)
configure_file("${_linux}/com.corvane.vps.metainfo.xml.in" "${_generated}/${CORVANE_APP_ID}.metainfo.xml" @ONLY)
install(FILES "${_generated}/${CORVANE_APP_ID}.desktop"
  DESTINATION "${CMAKE_INSTALL_DATADIR}/applications" COMPONENT app)
install(FILES "${_generated}/${CORVANE_APP_ID}.metainfo.xml"
  DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo" COMPONENT app)

# Icons: the SVG as the scalable one, and PNGs rendered from it at the usual sizes.
set(CORVANE_ICON_SIZES 16 22 24 32 48 64 128 256 512)
find_program(CORVANE_RSVG_CONVERT rsvg-convert)
set(_icon_svg "${_linux}/icons/corvane-vps.svg")
set(_icon_pngs)
foreach(_size IN LISTS CORVANE_ICON_SIZES)
  set(_png "${_generated}/icons/hicolor/${_size}x${_size}/apps/${CORVANE_APP_ID}.png")
  if(CORVANE_RSVG_CONVERT)
    set(_render "${CORVANE_RSVG_CONVERT}" -w ${_size} -h ${_size} -o "${_png}" "${_icon_svg}")
  else()
    # Without librsvg2-bin the pictures of the screens' own renderer do.
    set(_render corvane_svgtopng "${_icon_svg}" "${_png}" ${_size})
  endif()
  add_custom_command(OUTPUT "${_png}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${_generated}/icons/hicolor/${_size}x${_size}/apps"
    COMMAND ${_render}
    DEPENDS "${_icon_svg}"
    COMMENT "Rendering the ${_size} px application icon")
  list(APPEND _icon_pngs "${_png}")
  install(FILES "${_png}" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}x${_size}/apps" COMPONENT app)
endforeach()
add_custom_target(corvane_app_icons ALL DEPENDS ${_icon_pngs})
install(FILES "${_icon_svg}" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps"
  RENAME "${CORVANE_APP_ID}.svg" COMPONENT app)

# Debian's documentation files: copyright, the changelog and the manual page, compressed the
# way policy asks (gzip -9n: no name, no time stamp, so the package builds the same twice).
set(_package "${CMAKE_SOURCE_DIR}/data/linux/package")
string(TIMESTAMP _now "%a, %d %b %Y %H:%M:%S +0000" UTC)
# The release date, as the changelog's trailer wants it.
execute_process(COMMAND date -u -R -d "${CORVANE_RELEASE_DATE} 12:00:00"
  OUTPUT_VARIABLE CORVANE_CHANGELOG_DATE OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT CORVANE_CHANGELOG_DATE)
  set(CORVANE_CHANGELOG_DATE "${_now}")
endif()
configure_file("${_package}/changelog.in" "${_generated}/changelog" @ONLY)
find_program(CORVANE_GZIP gzip REQUIRED)
set(_docs "${_generated}/doc")
add_custom_command(OUTPUT "${_docs}/changelog.gz" "${_docs}/corvane-vps.1.gz"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${_docs}"
  COMMAND sh -c "\"$0\" -9n -c \"$1\" > \"$2\"" "${CORVANE_GZIP}" "${_generated}/changelog" "${_docs}/changelog.gz"
  COMMAND sh -c "\"$0\" -9n -c \"$1\" > \"$2\"" "${CORVANE_GZIP}" "${_package}/corvane-vps.1" "${_docs}/corvane-vps.1.gz"
  DEPENDS "${_generated}/changelog" "${_package}/corvane-vps.1"
  COMMENT "Compressing the changelog and the manual page"
  VERBATIM)
add_custom_target(corvane_package_docs ALL DEPENDS "${_docs}/changelog.gz" "${_docs}/corvane-vps.1.gz")
install(FILES "${_package}/copyright" "${_docs}/changelog.gz"
  DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/corvane-vps" COMPONENT app)
install(FILES "${_docs}/corvane-vps.1.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1" COMPONENT app)

# The .deb. Dependencies on shared libraries come from dpkg-shlibdeps; what the program loads
# at run time without linking (QML modules, image plug-ins) it cannot see, so it is named here.
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "corvane-vps")
set(CPACK_PACKAGE_VERSION "${CORVANE_VERSION}")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_PACKAGE_CONTACT "Corvane <${CORVANE_PACKAGE_CONTACT}>")
set(CPACK_PACKAGE_VENDOR "Corvane")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop VPN client that routes the whole computer")
# CPack puts the summary above this as the synopsis line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Corvane VPS connects the whole computer through a proxy server given by a
share link (vless, vmess, trojan, shadowsocks, socks) or a subscription. It
runs Xray-core or Debian's v2ray as an unprivileged user, and a small helper
on the system bus, authorised by polkit, routes the traffic through it with
nftables. It sits in the tray, can start at login and opens corvane:// links.")
set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT")
set(CPACK_DEBIAN_PACKAGE_SECTION "net")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${CORVANE_WEBSITE_URL}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "qml6-module-qtqml, qml6-module-qtqml-models, qml6-module-qtqml-workerscript, qml6-module-qtquick, qml6-module-qtquick-window, qml6-module-qtquick-templates, qml6-module-qtquick-controls, qml6-module-qtquick-layouts, qml6-module-qt5compat-graphicaleffects, libqt6svg6")
# The helper needs the system bus and polkit to be of any use, a core to run and nftables'
# kernel side; without them the program still opens and says what is missing.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "v2ray | xray, nftables, dbus, polkitd")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  "${_package}/postinst" "${_package}/prerm" "${_package}/postrm")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
# Only what a user installs; the tests and benchmarks have no install rules of their own.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};ALL;/")
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}/package")
include(CPack)
