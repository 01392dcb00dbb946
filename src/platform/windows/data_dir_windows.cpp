// The application's data folder on Windows: the user's roaming application-data folder (the known
// folder itself, not the APPDATA variable, which any parent process may have changed) plus the
// application identifier.
#include "platform/data_dir.hpp"
#include "platform/windows/system_values.hpp"

namespace velto::platform {

std::filesystem::path default_data_dir(std::string_view identifier, const EnvLookup&) {
    const std::optional<std::filesystem::path> roaming = windows::known_folder(FOLDERID_RoamingAppData);
    // Empty: the folder cannot be resolved, which the session file reports as such.
    if (!roaming) return {};
    return *roaming / windows::to_wide(identifier);
}

EnvLookup process_env() {
    return [](const char* name) { return windows::environment_variable(name); };
}

}  // namespace velto::platform
