/*
 * Resolves the data folder through an injected variable lookup, and supplies a lookup over the
 * real process environment.
 */
#include "platform/data_dir.hpp"

#include <cstdlib>

#include "shell/error.hpp"

namespace velto::platform {

std::filesystem::path default_data_dir(std::string_view identifier, const EnvLookup& env) {
    // A relative XDG_DATA_HOME is to be ignored, like an empty one.
    if (auto xdg = env("XDG_DATA_HOME"); xdg && !xdg->empty() && std::filesystem::path(*xdg).is_absolute())
        return std::filesystem::path(*xdg) / std::string(identifier);
    if (auto home = env("HOME"); home && !home->empty())
        return std::filesystem::path(*home) / ".local" / "share" / std::string(identifier);
    // Unlike XDG_DATA_HOME, a missing or empty HOME has no fallback, so the call throws.
    throw Error("Could not find the data folder: neither XDG_DATA_HOME nor HOME is set");
}

EnvLookup process_env() {
    return [](const std::string& name) -> std::optional<std::string> {
        const char* value = std::getenv(name.c_str());
        // An unset variable gives nullopt, while a set but empty one gives an empty string.
        if (!value) return std::nullopt;
        return std::string(value);
    };
}

}  // namespace velto::platform
