# A second program for the single-instance guard's tests on Windows, so that the hand-over crosses
# processes. The tests find it at tests/tools/ beside their own program.
if(VELTO_BUILD_TESTS AND WIN32)
  add_executable(velto_instance_probe ${PROJECT_SOURCE_DIR}/tests/tools/instance_probe_windows.cpp)
  target_compile_options(velto_instance_probe PRIVATE ${VELTO_WARNINGS})
  target_link_libraries(velto_instance_probe PRIVATE velto_platform)
  set_target_properties(velto_instance_probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests/tools)
  add_dependencies(velto_platform_tests velto_instance_probe)
endif()
