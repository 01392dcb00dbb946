# The Windows release package and the self-update road, tested under Wine: the installer made by
# scripts/package-windows.sh, and the updater's own code in a small program (velto_update_road.exe)
# that a loopback manifest server and a recording stand-in installer check.
if(WIN32 AND VELTO_BUILD_TESTS)
  add_executable(velto_update_road ${PROJECT_SOURCE_DIR}/tests/tools/update_road_main.cpp)
  target_compile_options(velto_update_road PRIVATE ${VELTO_WARNINGS})
  target_link_options(velto_update_road PRIVATE -municode)
  target_link_libraries(velto_update_road PRIVATE velto_platform)
  set_target_properties(velto_update_road PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests/tools)

  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  # Plain commands, not targets: they run on the build machine and start Wine themselves.
  add_test(NAME packaging.windows_installer
           COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/packaging/windows_installer_test.py)
  add_test(NAME packaging.update_road
           COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/packaging/update_road_test.py
                   $<TARGET_FILE:velto_update_road>)
  set_tests_properties(packaging.windows_installer packaging.update_road PROPERTIES TIMEOUT 900)
endif()
