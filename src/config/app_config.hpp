#pragma once
// The compiled-in application configuration, assembled once at start-up.
#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "config/assets.hpp"

namespace velto::config {

struct WindowConfig {
    std::string label;   // "main"
    std::string page;    // "index.html"
    std::string title;
    int width = 0, height = 0, min_width = 0, min_height = 0;  // logical pixels; no maximum size
    bool centered = true, resizable = true, maximizable = true, minimizable = true, closable = true;
    bool decorations = true, transparent = true, shadow = true, focus = true, visible = true;
    bool drag_drop = true;
    bool focusable = true, fullscreen = false, maximized = false;
    bool always_on_top = false, always_on_bottom = false, visible_on_all_workspaces = false;
    bool content_protected = false, skip_taskbar = false;
    bool link_preview = true, autofill = true;
    bool zoom_hotkeys = false, browser_extensions = false, incognito = false;
    // Window effects in order of preference (Windows only): "sidebar", "mica", "acrylic".
    std::vector<std::string> effects;
};

struct UpdateConfig {
    std::vector<std::string> endpoints;
    std::string public_key;  // base64 of a minisign public-key file, 152 characters
    std::string windows_install_mode;  // "passive"
};

struct Version {
    unsigned major = 0, minor = 0, patch = 0;
};

struct AppConfig {
    std::string product_name, version, identifier, package_name, authors, description;
    Version semver;
    std::string dev_url;       // the development server's page; a release build never contacts it
    std::string frontend_dist; // the page build's folder, relative to the configuration's folder
    std::vector<std::string> bundle_icons;
    WindowConfig main_window;
    UpdateConfig update;
    // Shell operations the page of window "main" may call, as "group.operation"; all else is refused.
    std::set<std::string> allowed_shell_commands;
    EmbeddedAssets assets;
    std::array<std::uint8_t, 32 * 32 * 4> icon_rgba{};  // RGBA rows, top to bottom

    // The policy as sent with the page: the five directives, the asset table's script hash added to
    // script-src.
    std::string content_security_policy() const;
    // Whether the page may call this shell command (exact match).
    bool allows_shell_command(std::string_view name) const;
};

// The policy without any script hash.
std::string base_content_security_policy();

// The IPC addresses by which the page reaches the invoke bridge (allowed by connect-src).
inline constexpr std::string_view kIpcScheme = "ipc:";
inline constexpr std::string_view kIpcOrigin = "http://ipc.localhost";

// The base64 minisign public-key file that checks update packages.
extern const std::string_view kUpdatePublicKey;

// Parses "major.minor.patch" (digits only); throws velto::Error otherwise.
Version parse_version(std::string_view text);

AppConfig build_generated_context(EmbeddedAssets assets);

}  // namespace velto::config
