# Programs that run during the build (the asset embedder, the icon drawer) are built for the build
# machine. A cross build takes them from the Linux build folder (VELTO_HOST_TOOLS_DIR, by default
# build/ of this source tree), which scripts/build-windows.sh builds first.
set(VELTO_HOST_TOOLS_DIR "${PROJECT_SOURCE_DIR}/build" CACHE PATH "Build folder of a Linux build with the build-step programs")
function(velto_host_tool name)
  set(program "${VELTO_HOST_TOOLS_DIR}/${name}")
  if(NOT EXISTS "${program}")
    message(FATAL_ERROR "${program} is missing: build the Linux build first (bash scripts/build.sh)")
  endif()
  add_executable(${name} IMPORTED GLOBAL)
  set_target_properties(${name} PROPERTIES IMPORTED_LOCATION "${program}")
endfunction()
