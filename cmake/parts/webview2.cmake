# The Windows window: the WebView2 SDK from its NuGet package (restored by scripts/install-deps.sh into a
# cache outside the clone), the program's resources, the loader beside velto.exe, and the window tests
# against a stand-in engine of our own.
if(NOT WIN32)
  return()
endif()

set(VELTO_WEBVIEW2_VERSION 1.0.3719.77)
set(VELTO_WEBVIEW2_SDK /var/cache/velto/nuget/microsoft.web.webview2/${VELTO_WEBVIEW2_VERSION}/build/native
    CACHE PATH "The native part of the restored Microsoft.Web.WebView2 package")
if(NOT EXISTS ${VELTO_WEBVIEW2_SDK}/include/WebView2.h)
  message(FATAL_ERROR "The WebView2 SDK is missing at ${VELTO_WEBVIEW2_SDK}: run `bash scripts/install-deps.sh`.")
endif()
# The oldest runtime the SDK's interfaces need, as the SDK's own options helper states it.
file(STRINGS ${VELTO_WEBVIEW2_SDK}/include/WebView2EnvironmentOptions.h VELTO_WEBVIEW2_TARGET_LINE
     REGEX "#define CORE_WEBVIEW_TARGET_PRODUCT_VERSION")
string(REGEX MATCH "L\"[0-9.]+\"" VELTO_WEBVIEW2_TARGET_VERSION "${VELTO_WEBVIEW2_TARGET_LINE}")
if(NOT VELTO_WEBVIEW2_TARGET_VERSION)
  message(FATAL_ERROR "No CORE_WEBVIEW_TARGET_PRODUCT_VERSION in the WebView2 SDK at ${VELTO_WEBVIEW2_SDK}")
endif()

# The SDK's headers as system headers, with our shim before them.
add_library(velto_webview2_sdk INTERFACE)
target_include_directories(velto_webview2_sdk SYSTEM INTERFACE
  ${PROJECT_SOURCE_DIR}/src/platform/windows/sdk_shim ${VELTO_WEBVIEW2_SDK}/include)
target_compile_definitions(velto_webview2_sdk INTERFACE VELTO_WEBVIEW2_TARGET_VERSION=${VELTO_WEBVIEW2_TARGET_VERSION})
target_link_libraries(velto_webview2_sdk INTERFACE ole32 shlwapi shell32 uuid)
target_link_libraries(velto_window PRIVATE velto_webview2_sdk)

# The loader is linked at run time from the program's folder: the SDK's static loader is built for
# Microsoft's own C++ runtime and does not link with mingw-w64.
set(VELTO_WEBVIEW2_LOADER ${VELTO_WEBVIEW2_SDK}/x64/WebView2Loader.dll)

# Icon, manifest and version, compiled into the program (and its test builds).
string(REPLACE "." "," VELTO_VERSION_COMMAS "${PROJECT_VERSION}.0")
set(VELTO_VERSION_QUAD "${PROJECT_VERSION}.0")
set(VELTO_ICON_FILE ${VELTO_ICON_DIR}/icon.ico)
set(VELTO_MANIFEST_FILE ${PROJECT_BINARY_DIR}/generated/velto.exe.manifest)
configure_file(${PROJECT_SOURCE_DIR}/src/shell/resources/velto.exe.manifest ${VELTO_MANIFEST_FILE} @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/src/shell/resources/velto.rc.in ${PROJECT_BINARY_DIR}/generated/velto.rc @ONLY)
set_source_files_properties(${PROJECT_BINARY_DIR}/generated/velto.rc PROPERTIES
  OBJECT_DEPENDS "${VELTO_ICON_FILE};${VELTO_MANIFEST_FILE}")
function(velto_add_program_resources target)
  target_sources(${target} PRIVATE ${PROJECT_BINARY_DIR}/generated/velto.rc)
  add_dependencies(${target} velto_icons)
  # A window program: no console of its own.
  set_target_properties(${target} PROPERTIES WIN32_EXECUTABLE TRUE)
  # The loader beside the program, where it is loaded from.
  get_target_property(folder ${target} RUNTIME_OUTPUT_DIRECTORY)
  file(COPY ${VELTO_WEBVIEW2_LOADER} DESTINATION ${folder})
endfunction()
velto_add_program_resources(velto)

if(VELTO_BUILD_TESTS)
  # The stand-in engine: the loader's two entry points and the SDK's interfaces the shell uses.
  add_library(velto_fake_webview2 SHARED ${PROJECT_SOURCE_DIR}/tests/platform/window/windows/fake_webview2.cpp)
  target_compile_options(velto_fake_webview2 PRIVATE ${VELTO_WARNINGS})
  target_include_directories(velto_fake_webview2 PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(velto_fake_webview2 PRIVATE velto_webview2_sdk nlohmann_json::nlohmann_json)
  set_target_properties(velto_fake_webview2 PROPERTIES PREFIX "" OUTPUT_NAME WebView2Loader
    RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests/fake-webview2)
  target_link_options(velto_fake_webview2 PRIVATE -static)

  # The shipped program, unchanged, in two folders of its own: beside the stand-in, and beside the
  # real loader (which finds no runtime here).
  set(VELTO_STAND_IN_DIR ${PROJECT_BINARY_DIR}/tests/window-stand-in)
  set(VELTO_REAL_LOADER_DIR ${PROJECT_BINARY_DIR}/tests/window-real-loader)
  add_custom_target(velto_window_folders ALL
    COMMAND ${CMAKE_COMMAND} -E make_directory ${VELTO_STAND_IN_DIR} ${VELTO_REAL_LOADER_DIR}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:velto> ${VELTO_STAND_IN_DIR}/velto.exe
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:velto_fake_webview2> ${VELTO_STAND_IN_DIR}/WebView2Loader.dll
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:velto> ${VELTO_REAL_LOADER_DIR}/velto.exe
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${VELTO_WEBVIEW2_LOADER} ${VELTO_REAL_LOADER_DIR}/WebView2Loader.dll
    DEPENDS velto velto_fake_webview2
    VERBATIM)
  # Wine has no icu.dll: the test build's own goes beside each copy (never into the package).
  if(DEFINED VELTO_WINE_ICU_DLL)
    add_custom_command(TARGET velto_window_folders POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${VELTO_WINE_ICU_DLL} ${VELTO_STAND_IN_DIR}/icu.dll
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${VELTO_WINE_ICU_DLL} ${VELTO_REAL_LOADER_DIR}/icu.dll
      VERBATIM)
  endif()

  add_executable(velto_windows_window_tests ${PROJECT_SOURCE_DIR}/tests/platform/window/windows/window_windows_test.cpp)
  target_compile_options(velto_windows_window_tests PRIVATE ${VELTO_WARNINGS})
  target_link_libraries(velto_windows_window_tests PRIVATE velto_platform GTest::gtest_main nlohmann_json::nlohmann_json shell32 ole32 uuid)
  set_target_properties(velto_windows_window_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests)
  target_compile_definitions(velto_windows_window_tests PRIVATE
    VELTO_STAND_IN_PROGRAM="window-stand-in/velto.exe" VELTO_REAL_LOADER_PROGRAM="window-real-loader/velto.exe")
  add_dependencies(velto_windows_window_tests velto_window_folders)
  # Each test opens windows and takes the focus: they run alone.
  gtest_discover_tests(velto_windows_window_tests
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    PROPERTIES RUN_SERIAL TRUE LABELS window)
endif()
