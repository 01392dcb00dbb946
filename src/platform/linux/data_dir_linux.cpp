/*
 * Finds this user's data folder for an identifier on Linux from the environment, with a defined
 * but empty variable counting as undefined, and supplies the process environment as the lookup.
 */
#include "platform/data_dir.hpp"

#include <cstdlib>

namespace velto::platform {

namespace {
std::optional<std::string> non_empty(const EnvLookup& env, const char* name) {
    auto value = env(name);
    if (value && value->empty()) return std::nullopt;
    return value;
}
}  // namespace

std::filesystem::path default_data_dir(std::string_view identifier, const EnvLookup& env) {
    // A relative XDG_DATA_HOME is to be ignored, like an empty one.
    if (auto xdg = non_empty(env, "XDG_DATA_HOME"); xdg && std::filesystem::path(*xdg).is_absolute())
        return std::filesystem::path(*xdg) / std::string(identifier);
    const auto home = non_empty(env, "HOME");
    // Without HOME the path is relative to the working folder, e.g. "app" gives
    // "./.local/share/app".
    return std::filesystem::path(home ? *home : ".") / ".local/share" / std::string(identifier);
}

// Reads the variable at each call, so later environment changes show.
EnvLookup process_env() {
    return [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        if (!value) return std::nullopt;
        return std::string(value);
    };
}

}  // namespace velto::platform
