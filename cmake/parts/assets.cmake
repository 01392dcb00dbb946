# The page's build output (dist-renderer, made by `npm run build` in renderer/) compiled into the
# program as a brotli-compressed asset table.
set(VELTO_PAGE_DIR ${PROJECT_SOURCE_DIR}/dist-renderer)
if(NOT EXISTS ${VELTO_PAGE_DIR}/index.html)
  message(FATAL_ERROR
    "The page build output ${VELTO_PAGE_DIR} is missing. Build the page first: "
    "`bash scripts/build.sh` does it, or `cd renderer && npm ci && npm run build`.")
endif()
# Re-globbed on every build, so a page rebuilt with new content-hashed names re-runs the step.
file(GLOB_RECURSE VELTO_PAGE_FILES CONFIGURE_DEPENDS ${VELTO_PAGE_DIR}/*)

if(CMAKE_CROSSCOMPILING)
  velto_host_tool(velto_embed_assets)
else()
  add_executable(velto_embed_assets ${PROJECT_SOURCE_DIR}/tools/embed_assets.cpp)
  target_compile_options(velto_embed_assets PRIVATE ${VELTO_WARNINGS})
  target_link_libraries(velto_embed_assets PRIVATE PkgConfig::VELTO_BROTLI PkgConfig::VELTO_SODIUM)
endif()

set(VELTO_ASSET_TABLE ${PROJECT_BINARY_DIR}/generated/embedded_assets.cpp)
add_custom_command(
  OUTPUT ${VELTO_ASSET_TABLE}
  COMMAND velto_embed_assets ${VELTO_PAGE_DIR} ${VELTO_ASSET_TABLE}
  DEPENDS velto_embed_assets ${VELTO_PAGE_FILES}
  COMMENT "Embedding the page build (dist-renderer) into the asset table"
  VERBATIM)
# The rule lives in this folder, the library in its own: a target here runs the rule first.
add_custom_target(velto_asset_table DEPENDS ${VELTO_ASSET_TABLE})
add_dependencies(velto_config velto_asset_table)
target_sources(velto_config PRIVATE ${VELTO_ASSET_TABLE})

if(TARGET velto_config_tests)
  # The tests compare the table with the files it was made from.
  target_compile_definitions(velto_config_tests PRIVATE VELTO_PAGE_DIR="${VELTO_PAGE_DIR}")
endif()
