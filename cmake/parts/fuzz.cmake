# Fuzz targets for the readers of outside input (tests/fuzz/*_fuzz.cpp). A normal build replays each
# target's corpus (tests/fuzz/corpus/<target>/) as a test, so that the targets keep building and what
# they once found stays fixed; -DVELTO_FUZZ=ON with clang builds them for libFuzzer (scripts/fuzz.sh).
file(GLOB VELTO_FUZZ_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/fuzz/*_fuzz.cpp)
foreach(source ${VELTO_FUZZ_SOURCES})
  get_filename_component(target ${source} NAME_WE)
  if(WIN32 AND target STREQUAL "registry_export_fuzz")
    continue()  # the regedit-export reader stands in for the registry off Windows only
  endif()
  if(VELTO_FUZZ)
    add_executable(velto_${target} ${source})
    target_link_options(velto_${target} PRIVATE -fsanitize=fuzzer)
  elseif(VELTO_BUILD_TESTS)
    add_executable(velto_${target} ${source} ${PROJECT_SOURCE_DIR}/tests/fuzz/replay_main.cpp)
    add_test(NAME fuzz_corpus.${target}
             COMMAND velto_${target} ${PROJECT_SOURCE_DIR}/tests/fuzz/corpus/${target})
  else()
    continue()
  endif()
  target_include_directories(velto_${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_options(velto_${target} PRIVATE ${VELTO_WARNINGS})
  target_link_libraries(velto_${target} PRIVATE velto_agents)
endforeach()
