# The child that the Windows program runner's own tests start, built beside the platform test program
# (the tests find it next to themselves).
if(VELTO_BUILD_TESTS AND WIN32 AND TARGET velto_platform_tests)
  add_executable(velto_windows_test_child ${PROJECT_SOURCE_DIR}/tests/tools/windows_test_child.cpp)
  target_compile_options(velto_windows_test_child PRIVATE ${VELTO_WARNINGS} -municode)
  target_link_options(velto_windows_test_child PRIVATE -municode)
  set_target_properties(velto_windows_test_child PROPERTIES RUNTIME_OUTPUT_DIRECTORY $<TARGET_FILE_DIR:velto_platform_tests>)
  add_dependencies(velto_platform_tests velto_windows_test_child)
endif()
