# The Windows self-update road, tested under Wine: the updater's own code in a small program
# (velto_update_road.exe) that a loopback manifest server and a recording stand-in installer check.
# (The installer itself needs no Windows build: scripts/test.sh runs its test.)
if(WIN32 AND VELTO_BUILD_TESTS)
  add_executable(velto_update_road ${PROJECT_SOURCE_DIR}/tests/tools/update_road_main.cpp)
  target_compile_options(velto_update_road PRIVATE ${VELTO_WARNINGS})
  target_link_options(velto_update_road PRIVATE -municode)
  target_link_libraries(velto_update_road PRIVATE velto_platform)
  set_target_properties(velto_update_road PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests/tools)

  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  # A plain command, not a target: it runs on the build machine and starts Wine itself.
  add_test(NAME packaging.update_road
           COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/packaging/update_road_test.py
                   $<TARGET_FILE:velto_update_road>)
  set_tests_properties(packaging.update_road PROPERTIES TIMEOUT 900)
endif()
