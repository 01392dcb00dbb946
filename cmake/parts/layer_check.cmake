# The layer check (scripts/check-layers.py) over src/, and its own test: a tree with a planted upward
# include must be reported. scripts/test.sh also runs the check before it builds anything.
if(VELTO_BUILD_TESTS AND NOT VELTO_SANITIZE AND NOT CMAKE_CROSSCOMPILING)
  find_package(Python3 COMPONENTS Interpreter)
  if(Python3_Interpreter_FOUND)
    add_test(NAME layers.no_upward_includes
             COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/check-layers.py)
    add_test(NAME layers.reports_planted_upward_include
             COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/check-layers.py --expect-violations
                     --root ${PROJECT_SOURCE_DIR}/tests/layers/planted)
  else()
    message(WARNING "python3 not found: the layer check is not run by CTest")
  endif()
endif()
