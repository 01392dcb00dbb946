# The journey suite: the whole road of a user through the real window, a program of its own. It drives
# the test builds of the program (cmake/parts/update.cmake) and, like the other window tests, runs
# alone. It runs in the plain build only: the sanitizer build's window tests already cover the same
# shell code, and a sanitized journey would cost minutes of the CI budget.
if(VELTO_BUILD_TESTS AND TARGET velto_window_tests AND NOT VELTO_SANITIZE)
  add_executable(velto_journey_tests ${PROJECT_SOURCE_DIR}/tests/platform/window/journey/journey_test.cpp)
  target_compile_options(velto_journey_tests PRIVATE ${VELTO_WARNINGS})
  target_compile_definitions(velto_journey_tests PRIVATE
    VELTO_SHIPPED_PROGRAM="$<TARGET_FILE:velto>"
    VELTO_TEST_SHELL_CURRENT="$<TARGET_FILE:velto_test_shell_current>"
    VELTO_TEST_SHELL_NEXT="$<TARGET_FILE:velto_test_shell_next>")
  target_link_libraries(velto_journey_tests PRIVATE velto_config velto_test_support GTest::gmock_main PkgConfig::VELTO_SHELL_HTTPLIB)
  add_dependencies(velto_journey_tests velto_test_shell_current velto_test_shell_next velto_fake_program)
  gtest_discover_tests(velto_journey_tests
    DISCOVERY_TIMEOUT 60
    PROPERTIES RUN_SERIAL TRUE TIMEOUT 600)
endif()
