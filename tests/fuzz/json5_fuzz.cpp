// The JSON5 reader of agent files: any bytes give a value or a ParseError, never a crash, and a value
// it gives reads back the same from its own JSON text.
#include <cmath>

#include "base/json5.hpp"
#include "fuzz/fuzz_support.hpp"

namespace {

// Infinity and NaN have no JSON text (they are written as null), so such values cannot read back.
bool all_finite(const nlohmann::json& value) {
    if (value.is_number_float()) return std::isfinite(value.get<double>());
    if (value.is_structured())
        for (const auto& member : value)
            if (!all_finite(member)) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    nlohmann::json value;
    try {
        value = velto::json5::parse(velto::fuzz::text_of(data, size));
    } catch (const velto::json5::ParseError&) {
        return 0;
    }
    if (!all_finite(value)) return 0;
    const std::string text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    velto::fuzz::require(velto::json5::parse(text) == value, "a value reads back the same from its JSON text");
    return 0;
}
