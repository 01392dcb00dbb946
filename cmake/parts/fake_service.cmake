# The fake routing service (cpp-httplib, test-only): linked into every test program through the
# shared test support library, and a standalone program for end-to-end runs and trying the client.
if(VELTO_BUILD_TESTS)
  if(NOT TARGET PkgConfig::VELTO_HTTPLIB)
    pkg_check_modules(VELTO_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
  endif()
  target_link_libraries(velto_test_support PUBLIC PkgConfig::VELTO_HTTPLIB)

  add_executable(velto_fake_service ${PROJECT_SOURCE_DIR}/tests/tools/fake_service_main.cpp)
  target_compile_options(velto_fake_service PRIVATE ${VELTO_WARNINGS})
  target_link_libraries(velto_fake_service PRIVATE velto_test_support)
endif()

# The account tests start the standalone program with a scenario of their own.
if(VELTO_BUILD_TESTS AND TARGET velto_account_tests)
  target_compile_definitions(velto_account_tests PRIVATE VELTO_FAKE_SERVICE_PROGRAM="$<TARGET_FILE:velto_fake_service>")
  add_dependencies(velto_account_tests velto_fake_service)
endif()
