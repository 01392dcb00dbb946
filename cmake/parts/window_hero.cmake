# The login hero in the real window, compared with chromium's pictures of the same built page. Like
# the other window tests it runs alone; it runs in the plain build only, since what it checks is the
# web engine's drawing, which the sanitizer build does not change.
if(VELTO_BUILD_TESTS AND TARGET velto_window_tests AND NOT VELTO_SANITIZE)
  pkg_check_modules(VELTO_PICTURE_LIBS REQUIRED IMPORTED_TARGET x11 libpng)
  add_executable(velto_hero_tests ${PROJECT_SOURCE_DIR}/tests/platform/window/hero/hero_window_test.cpp)
  target_compile_options(velto_hero_tests PRIVATE ${VELTO_WARNINGS})
  target_compile_definitions(velto_hero_tests PRIVATE
    VELTO_SHIPPED_PROGRAM="$<TARGET_FILE:velto>"
    VELTO_TEST_SHELL_CURRENT="$<TARGET_FILE:velto_test_shell_current>"
    VELTO_RENDERER_DIR="${PROJECT_SOURCE_DIR}/renderer")
  target_link_libraries(velto_hero_tests PRIVATE velto_test_support GTest::gmock_main PkgConfig::VELTO_SHELL_HTTPLIB
                                                 PkgConfig::VELTO_PICTURE_LIBS)
  add_dependencies(velto_hero_tests velto velto_test_shell_current)
  gtest_discover_tests(velto_hero_tests
    DISCOVERY_TIMEOUT 60
    PROPERTIES RUN_SERIAL TRUE TIMEOUT 600
               ENVIRONMENT "VELTO_BUILD_DIR=${PROJECT_BINARY_DIR}")
endif()
