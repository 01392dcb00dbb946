# The window shell's extra build rules: the window tests start the built program, and the start-up
# benchmark compares it with a bare window.

if(VELTO_BUILD_TESTS AND NOT WIN32)
  # A bare WebKitGTK window serving an empty page the same way, for bench/startup.sh.
  add_executable(velto_bare_window bench/bare_window.cpp)
  target_compile_options(velto_bare_window PRIVATE ${VELTO_WARNINGS})
  target_link_libraries(velto_bare_window PRIVATE PkgConfig::VELTO_GUI)

  # The real-window tests start the program, each in an X session of its own: the test build
  # (cmake/parts/update.cmake), whose hooks let WebKitWebDriver drive it, and the shipped one, to see
  # that none of those switches reaches it. Each session runs
  # a server, a window manager and the program's web processes, so they run alone instead of crowding
  # a small machine into false time-outs; alone also because WebKitWebDriver picks the inspector's
  # loopback port by probing, and another test binding ports meanwhile can take it.
  file(GLOB VELTO_WINDOW_TEST_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/platform/window/*_test.cpp)
  add_executable(velto_window_tests ${VELTO_WINDOW_TEST_SOURCES})
  target_compile_options(velto_window_tests PRIVATE ${VELTO_WARNINGS})
  target_compile_definitions(velto_window_tests PRIVATE VELTO_SHIPPED_PROGRAM="$<TARGET_FILE:velto>")
  # The WebDriver tests talk plain HTTP to WebKitWebDriver.
  pkg_check_modules(VELTO_SHELL_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
  target_link_libraries(velto_window_tests PRIVATE velto_config velto_test_support GTest::gmock_main PkgConfig::VELTO_SHELL_HTTPLIB)
  add_dependencies(velto_window_tests velto)
  gtest_discover_tests(velto_window_tests
    DISCOVERY_TIMEOUT 60
    PROPERTIES RUN_SERIAL TRUE)
endif()
