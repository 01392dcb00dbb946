# The stand-in for the outside programs (where.exe, wsl.exe, npm.cmd, ...), built with the tests.
# Tests find it through VELTO_FAKE_PROGRAM, compiled into the shared test support.
if(VELTO_BUILD_TESTS)
  add_executable(velto_fake_program ${PROJECT_SOURCE_DIR}/tests/tools/fake_program.cpp ${VELTO_TEST_SYSTEM_SOURCE})
  target_compile_options(velto_fake_program PRIVATE ${VELTO_WARNINGS})
  target_include_directories(velto_fake_program PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(velto_fake_program PRIVATE nlohmann_json::nlohmann_json ${VELTO_TEST_SYSTEM_LIBS})
  set_target_properties(velto_fake_program PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests/tools)
  target_compile_definitions(velto_test_support PUBLIC VELTO_FAKE_PROGRAM="$<TARGET_FILE:velto_fake_program>")
  add_dependencies(velto_test_support velto_fake_program)
endif()
