# The HTTP client trusts only a root list compiled into the program, generated at build time from
# Debian's ca-certificates bundle (Mozilla's root program). Run with -P, this same file writes the
# generated source.
if(CMAKE_SCRIPT_MODE_FILE)
  file(READ "${VELTO_CA_INPUT}" pem_hex HEX)
  string(LENGTH "${pem_hex}" hex_length)
  if(hex_length EQUAL 0)
    message(FATAL_ERROR "The root certificate bundle ${VELTO_CA_INPUT} is empty")
  endif()
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," pem_bytes "${pem_hex}")
  # One source line per line of the bundle.
  string(REPLACE "'\\x0a'," "'\\x0a',\n" pem_bytes "${pem_bytes}")
  file(WRITE "${VELTO_CA_OUTPUT}.tmp"
    "// Generated from ${VELTO_CA_INPUT} at build time; do not edit.\n"
    "#include \"platform/http_client.hpp\"\n\n"
    "namespace velto::platform {\nnamespace {\nconstexpr char kRoots[] = {\n${pem_bytes}\n};\n}  // namespace\n\n"
    "std::string_view compiled_in_root_certificates() { return std::string_view(kRoots, sizeof kRoots); }\n\n"
    "}  // namespace velto::platform\n")
  file(RENAME "${VELTO_CA_OUTPUT}.tmp" "${VELTO_CA_OUTPUT}")
  return()
endif()

set(VELTO_CA_BUNDLE "/etc/ssl/certs/ca-certificates.crt" CACHE FILEPATH
  "PEM bundle of the public root certificate authorities compiled into the HTTP client")
if(NOT EXISTS "${VELTO_CA_BUNDLE}")
  message(FATAL_ERROR "Root certificate bundle ${VELTO_CA_BUNDLE} not found (Debian package ca-certificates)")
endif()
set(VELTO_CA_SOURCE "${PROJECT_BINARY_DIR}/generated/platform/compiled_in_roots.cpp")
add_custom_command(
  OUTPUT "${VELTO_CA_SOURCE}"
  COMMAND ${CMAKE_COMMAND} -DVELTO_CA_INPUT=${VELTO_CA_BUNDLE} -DVELTO_CA_OUTPUT=${VELTO_CA_SOURCE}
          -P ${CMAKE_CURRENT_LIST_FILE}
  DEPENDS "${VELTO_CA_BUNDLE}" "${CMAKE_CURRENT_LIST_FILE}"
  COMMENT "Compiling in the root certificates of ${VELTO_CA_BUNDLE}"
  VERBATIM)
file(MAKE_DIRECTORY "${PROJECT_BINARY_DIR}/generated/platform")
# The rule lives in this folder, the library in its own: a target here runs the rule first.
add_custom_target(velto_compiled_in_roots DEPENDS "${VELTO_CA_SOURCE}")
add_dependencies(velto_platform velto_compiled_in_roots)
target_sources(velto_platform PRIVATE "${VELTO_CA_SOURCE}")
