# Codex CLI connected end to end through velto-invoke against the fake service (Python, unittest). In
# the Windows build the tool runs under Wine beside the Linux build's fake service
# (VELTO_LINUX_BUILD_DIR, by default build/ of the same clone).
if(VELTO_BUILD_TESTS)
  set(end_to_end ${PROJECT_SOURCE_DIR}/tests/tools/codex_cli_end_to_end_test.py)
  if(WIN32)
    set(VELTO_LINUX_BUILD_DIR ${PROJECT_SOURCE_DIR}/build CACHE PATH "The Linux build whose fake service the Windows end-to-end test uses")
    add_test(NAME CodexCliEndToEnd.UnderWine COMMAND python3 ${end_to_end})
    set_tests_properties(CodexCliEndToEnd.UnderWine PROPERTIES TIMEOUT 900 ENVIRONMENT
      "VELTO_E2E_PLATFORM=wine;VELTO_WINDOWS_BUILD_DIR=${PROJECT_BINARY_DIR};VELTO_BUILD_DIR=${VELTO_LINUX_BUILD_DIR}")
  else()
    add_test(NAME CodexCliEndToEnd.OnLinux COMMAND python3 ${end_to_end})
    set_tests_properties(CodexCliEndToEnd.OnLinux PROPERTIES TIMEOUT 300 ENVIRONMENT
      "VELTO_E2E_PLATFORM=linux;VELTO_BUILD_DIR=${PROJECT_BINARY_DIR}")
  endif()
endif()
