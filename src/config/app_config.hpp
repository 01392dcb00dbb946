#pragma once
// The compiled-in application configuration, assembled once at start-up.
#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "config/assets.hpp"

namespace velto::config {

struct WindowConfig {
    std::string label;   // "main"
    std::string page;    // "index.html"
    std::string title;
    int width = 0, height = 0, min_width = 0, min_height = 0;
    bool centered = true, resizable = true, maximizable = true, minimizable = true, closable = true;
    bool decorations = true, transparent = true, shadow = true, focus = true, visible = true;
    bool drag_drop = true;
};

struct UpdateConfig {
    std::vector<std::string> endpoints;
    std::string public_key;  // base64 of a minisign public-key file, 152 characters
    std::string windows_install_mode;  // "passive"
};

struct AppConfig {
    std::string product_name, version, identifier, package_name, authors, description;
    WindowConfig main_window;
    UpdateConfig update;
    // Shell commands the page of window "main" may call, as "plugin:<group>|<command>"; all else is refused.
    std::set<std::string> allowed_shell_commands;
    EmbeddedAssets assets;
    std::array<std::uint8_t, 32 * 32 * 4> icon_rgba{};  // RGBA rows, top to bottom

    // The policy as sent with the page: the five directives, the asset table's script hash added to
    // script-src.
    std::string content_security_policy() const;
};

AppConfig build_generated_context(EmbeddedAssets assets);

}  // namespace velto::config
