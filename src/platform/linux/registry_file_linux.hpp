#pragma once
// The registry's stand-in off Windows: keys and values read from a file in regedit's export format
// (UTF-16LE with a byte-order mark, or UTF-8).
#include <string_view>
#include <vector>

#include "platform/registry.hpp"

namespace velto::platform {

// The values of each named key in an export's bytes, one answer per name; none for a key the export
// does not hold, and none for every key when the bytes are no export we know.
std::vector<RegistryKeyValues> read_registry_export(std::string_view file_bytes,
                                                    const std::vector<RegistryKeyName>& names);

}  // namespace velto::platform
