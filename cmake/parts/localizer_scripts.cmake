# The localizer's command test compares the embedded scripts with the files they were made from.
if(VELTO_BUILD_TESTS)
  target_compile_definitions(velto_agents_tests PRIVATE VELTO_TEST_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endif()

# Tests of the localizer's Node.js scripts (src/agents/scripts/*.cjs) with node's own test runner,
# against the reference implementation of the archive format installed in tests/agents/localizer by
# scripts/install-deps.sh. They exercise no C++, so the sanitizer build does not run them again.
if(VELTO_BUILD_TESTS AND NOT VELTO_SANITIZE AND NOT CMAKE_CROSSCOMPILING)
  find_program(VELTO_NODE node)
  set(velto_localizer_tests_dir ${PROJECT_SOURCE_DIR}/tests/agents/localizer)
  file(GLOB velto_localizer_node_tests CONFIGURE_DEPENDS ${velto_localizer_tests_dir}/*.test.cjs)
  if(VELTO_NODE)
    foreach(test_file IN LISTS velto_localizer_node_tests)
      get_filename_component(test_name ${test_file} NAME_WE)
      add_test(NAME localizer_scripts.${test_name}
               COMMAND ${VELTO_NODE} --test ${test_file}
               WORKING_DIRECTORY ${velto_localizer_tests_dir})
      set_tests_properties(localizer_scripts.${test_name} PROPERTIES TIMEOUT 300)
    endforeach()
  else()
    message(WARNING "node not found: the localizer script tests are not run")
  endif()
endif()
