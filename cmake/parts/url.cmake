# The URL parser's domain-to-ASCII step uses ICU's UTS #46 processing.
pkg_check_modules(VELTO_ICU REQUIRED IMPORTED_TARGET icu-uc)
target_link_libraries(velto_core PUBLIC PkgConfig::VELTO_ICU)
