# Self-update: two builds of the program for the real-window tests only, with test hooks (a loopback
# update endpoint and key, a start log). The second one calls itself a far newer version, so that
# installing it and restarting shows which build runs. The shipped program has none of this.
if(VELTO_BUILD_TESTS AND TARGET velto_shell AND NOT WIN32)
  foreach(variant IN ITEMS current next)
    set(target velto_test_shell_${variant})
    add_executable(${target} ${PROJECT_SOURCE_DIR}/tests/tools/velto_test_shell_main.cpp
                             ${PROJECT_SOURCE_DIR}/tests/tools/service_host_redirect.cpp)
    target_compile_options(${target} PRIVATE ${VELTO_WARNINGS})
    target_link_libraries(${target} PRIVATE velto_shell)
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests/tools)
  endforeach()
  target_compile_definitions(velto_test_shell_next PRIVATE VELTO_TEST_VERSION="99.0.0")

  if(TARGET velto_window_tests)
    target_compile_definitions(velto_window_tests PRIVATE
      VELTO_TEST_SHELL_CURRENT="$<TARGET_FILE:velto_test_shell_current>"
      VELTO_TEST_SHELL_NEXT="$<TARGET_FILE:velto_test_shell_next>")
    add_dependencies(velto_window_tests velto_test_shell_current velto_test_shell_next)
  endif()
endif()
