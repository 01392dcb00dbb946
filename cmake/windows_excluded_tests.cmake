# Test files left out of the Windows build, each with its reason (tests named *_linux_test.cpp are
# left out by name). A backend's own tests come in when its Windows file lands in
# src/platform/windows: remove its line then.
set(VELTO_WINDOWS_EXCLUDED_TESTS
  # Test the Linux backends themselves.
  ${PROJECT_SOURCE_DIR}/tests/platform/package_installer_linux_test.cpp
  ${PROJECT_SOURCE_DIR}/tests/platform/registry_file_test.cpp
  ${PROJECT_SOURCE_DIR}/tests/platform/single_instance_test.cpp
  # Checks the icon files drawn by the build machine's tool (velto_make_icons), which the Linux
  # suite already runs.
  ${PROJECT_SOURCE_DIR}/tests/config/icons_test.cpp
  # Need a throwaway certificate authority made by the openssl tool and cpp-httplib's OpenSSL server,
  # neither of which runs on Windows.
  ${PROJECT_SOURCE_DIR}/tests/platform/curl_http_client_tls_test.cpp
  # Signs packages with the minisign tool, which runs on the build machine only.
  ${PROJECT_SOURCE_DIR}/tests/platform/updater_test.cpp
)
