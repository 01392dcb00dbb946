# Syntax check of the embedded PowerShell scripts with a PowerShell grammar on node (no PowerShell runs
# here). Its packages are installed by scripts/install-deps.sh (npm ci in tests/agents/pslint).
if(VELTO_BUILD_TESTS AND NOT CMAKE_CROSSCOMPILING)
  find_program(VELTO_NODE node)
  file(GLOB VELTO_PS_SCRIPTS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/agents/scripts/*.ps1)
  set(velto_pslint_dir ${PROJECT_SOURCE_DIR}/tests/agents/pslint)
  if(VELTO_NODE AND VELTO_PS_SCRIPTS)
    add_test(NAME pslint.embedded_scripts
             COMMAND ${VELTO_NODE} --no-deprecation ${velto_pslint_dir}/lint.mjs ${VELTO_PS_SCRIPTS}
             WORKING_DIRECTORY ${velto_pslint_dir})
    # The check itself must see each broken script as broken.
    file(GLOB velto_pslint_broken CONFIGURE_DEPENDS ${velto_pslint_dir}/bad/*.ps1)
    add_test(NAME pslint.reports_broken_script
             COMMAND ${VELTO_NODE} --no-deprecation ${velto_pslint_dir}/lint.mjs --expect-errors
                     ${velto_pslint_broken}
             WORKING_DIRECTORY ${velto_pslint_dir})
  elseif(VELTO_PS_SCRIPTS)
    message(WARNING "node not found: the PowerShell syntax check of src/agents/scripts is not run")
  endif()
endif()
