# The agents suite runs velto-invoke for whole install-and-restore tests.
if(TARGET velto_agents_tests)
  add_dependencies(velto_agents_tests velto-invoke)
endif()
