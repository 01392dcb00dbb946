# The window shell's extra build rules: the program the window tests start, and the bare window that
# the start-up benchmark compares the program with.

# The program links the command handler and the default services from the core. While the core has not
# got them yet, the real program cannot link: it is left out of the default build, and the window tests
# start a copy that carries a stand-in for both (tests/tools/shell_command_stand_in.cpp) instead.
file(GLOB_RECURSE velto_shell_core_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/*.cpp)
set(velto_has_handler FALSE)
set(velto_has_services FALSE)
foreach(source ${velto_shell_core_sources})
  file(STRINGS ${source} hits REGEX "bool invoke_handler\\(InvokeCall")
  if(hits)
    set(velto_has_handler TRUE)
  endif()
  file(STRINGS ${source} hits REGEX "make_default_services\\(platform::Application")
  if(hits)
    set(velto_has_services TRUE)
  endif()
endforeach()
if(velto_has_handler AND velto_has_services)
  set(VELTO_SHELL_PROGRAM velto)
else()
  message(STATUS "velto: the command handler is not in the core yet; the window tests use velto_shell_testapp")
  set_target_properties(velto PROPERTIES EXCLUDE_FROM_ALL TRUE)
  if(VELTO_BUILD_TESTS)
    add_executable(velto_shell_testapp src/shell/main.cpp tests/tools/shell_command_stand_in.cpp)
    target_compile_options(velto_shell_testapp PRIVATE ${VELTO_WARNINGS})
    target_link_libraries(velto_shell_testapp PRIVATE velto_core)
  endif()
  set(VELTO_SHELL_PROGRAM velto_shell_testapp)
endif()

if(VELTO_BUILD_TESTS)
  # A bare WebKitGTK window serving an empty page the same way, for bench/startup.sh.
  add_executable(velto_bare_window bench/bare_window.cpp)
  target_compile_options(velto_bare_window PRIVATE ${VELTO_WARNINGS})
  target_link_libraries(velto_bare_window PRIVATE PkgConfig::VELTO_GUI)

  if(TARGET velto_platform_tests)
    target_compile_definitions(velto_platform_tests PRIVATE VELTO_SHELL_PROGRAM="${VELTO_SHELL_PROGRAM}")
    add_dependencies(velto_platform_tests ${VELTO_SHELL_PROGRAM})
  endif()
endif()

if(VELTO_BUILD_TESTS AND TARGET velto_platform_tests)
  # The WebDriver tests talk plain HTTP to WebKitWebDriver.
  pkg_check_modules(VELTO_SHELL_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
  target_link_libraries(velto_platform_tests PRIVATE PkgConfig::VELTO_SHELL_HTTPLIB)
endif()
