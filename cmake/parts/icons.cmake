# The bundle icons that the application configuration names, drawn by our own code into
# <build>/icons/ from the same pattern as the compiled-in window icon.
if(CMAKE_CROSSCOMPILING)
  velto_host_tool(velto_make_icons)
else()
  pkg_check_modules(VELTO_ZLIB REQUIRED IMPORTED_TARGET zlib)
  add_executable(velto_make_icons ${PROJECT_SOURCE_DIR}/tools/make_icons.cpp)
  target_compile_options(velto_make_icons PRIVATE ${VELTO_WARNINGS})
  target_include_directories(velto_make_icons PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(velto_make_icons PRIVATE PkgConfig::VELTO_ZLIB)
endif()

set(VELTO_ICON_DIR ${PROJECT_BINARY_DIR}/icons)
set(VELTO_ICON_FILES
  ${VELTO_ICON_DIR}/32x32.png ${VELTO_ICON_DIR}/128x128.png ${VELTO_ICON_DIR}/128x128@2x.png
  ${VELTO_ICON_DIR}/icon.icns ${VELTO_ICON_DIR}/icon.ico)
add_custom_command(
  OUTPUT ${VELTO_ICON_FILES}
  COMMAND velto_make_icons ${VELTO_ICON_DIR}
  DEPENDS velto_make_icons
  COMMENT "Drawing the bundle icons"
  VERBATIM)
add_custom_target(velto_icons ALL DEPENDS ${VELTO_ICON_FILES})

if(TARGET velto_config_tests AND NOT WIN32)
  add_dependencies(velto_config_tests velto_icons)
  target_compile_definitions(velto_config_tests PRIVATE VELTO_ICON_DIR="${VELTO_ICON_DIR}")
  # The icon test inflates the PNG files to compare their pixels with the compiled-in icon.
  target_link_libraries(velto_config_tests PRIVATE PkgConfig::VELTO_ZLIB)
endif()
