# ICU's character properties: the lenient JSON reader needs the Unicode letter and space categories.
pkg_check_modules(VELTO_ICU REQUIRED IMPORTED_TARGET icu-uc)
target_link_libraries(velto_core PUBLIC PkgConfig::VELTO_ICU)
