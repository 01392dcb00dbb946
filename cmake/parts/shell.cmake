# The window shell's extra build rules: the window tests start the built program, and the start-up
# benchmark compares it with a bare window.

if(VELTO_BUILD_TESTS)
  # A bare WebKitGTK window serving an empty page the same way, for bench/startup.sh.
  add_executable(velto_bare_window bench/bare_window.cpp)
  target_compile_options(velto_bare_window PRIVATE ${VELTO_WARNINGS})
  target_link_libraries(velto_bare_window PRIVATE PkgConfig::VELTO_GUI)

  if(TARGET velto_platform_tests)
    target_compile_definitions(velto_platform_tests PRIVATE VELTO_SHELL_PROGRAM="velto")
    add_dependencies(velto_platform_tests velto)
  endif()
endif()

if(VELTO_BUILD_TESTS AND TARGET velto_platform_tests)
  # The WebDriver tests talk plain HTTP to WebKitWebDriver.
  pkg_check_modules(VELTO_SHELL_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
  target_link_libraries(velto_platform_tests PRIVATE PkgConfig::VELTO_SHELL_HTTPLIB)
endif()
