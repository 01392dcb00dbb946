#pragma once
// Shared by the fuzz targets: how a target states an invariant. A broken invariant aborts, which
// libFuzzer (and the corpus replay) reports with the input that broke it.
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace velto::fuzz {

inline void require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

inline std::string_view text_of(const unsigned char* data, std::size_t size) {
    return std::string_view(reinterpret_cast<const char*>(data), size);
}

}  // namespace velto::fuzz
