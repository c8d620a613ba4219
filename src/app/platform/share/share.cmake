# The platform share facility: the share sheet on macOS (an Objective-C++ source), the file
# manager over D-Bus elsewhere. D-Bus headers and flags go to the one
# source that needs them, so the other sources compile exactly as before (and hit the cache).
if(APPLE)
  enable_language(OBJCXX)
  target_sources(corvane_app_platform PRIVATE "${CMAKE_CURRENT_LIST_DIR}/macosfileshare.mm")
  target_link_libraries(corvane_app PRIVATE "-framework AppKit")
else()
  find_package(Qt6 REQUIRED COMPONENTS DBus)
  find_package(QCoro6 REQUIRED COMPONENTS DBus)
  target_link_libraries(corvane_app PRIVATE $<LINK_ONLY:Qt6::DBus> $<LINK_ONLY:QCoro6::DBus>)
  set_source_files_properties("${CMAKE_CURRENT_LIST_DIR}/desktopfileshare.cpp" PROPERTIES
    COMPILE_DEFINITIONS "CORVANE_HAVE_DBUS;QT_DBUS_LIB"
    INCLUDE_DIRECTORIES "$<TARGET_PROPERTY:Qt6::DBus,INTERFACE_INCLUDE_DIRECTORIES>")
endif()
