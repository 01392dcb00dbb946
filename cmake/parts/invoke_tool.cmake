# velto-invoke: runs one command through the invoke handler from the command line.
add_executable(velto-invoke ${PROJECT_SOURCE_DIR}/tools/velto_invoke.cpp)
target_compile_options(velto-invoke PRIVATE ${VELTO_WARNINGS})
target_link_libraries(velto-invoke PRIVATE velto_commands velto_config)

# The shell suite runs the tool for whole-command tests.
if(TARGET velto_shell_tests)
  add_dependencies(velto_shell_tests velto-invoke)
endif()
