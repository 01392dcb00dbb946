#include "config/app_config.hpp"

#include "base/error.hpp"
#include "config/hosts.hpp"
#include "config/icon.hpp"

namespace velto::config {

// The public half of the release signing key (minisign). The secret half is kept off the repository
// by whoever signs releases.
const std::string_view kUpdatePublicKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMUQxOUZCRUQ5OEVBNzg4MQpSV1NCZU9xWTdmc1pIUjFOUzVFR09i"
    "NStqL1NrZ2FnTGRnWHFmL3RWR1dkOFF1MTd4U3BGSEhlRgo=";

namespace {

constexpr auto kDefaultIcon = default_icon_rgba();

// The shell's read-only defaults plus dragging the window, reading clipboard text and the four update
// operations; every other shell command is refused.
const char* const kAllowedShellCommands[] = {
    // application
    "plugin:app|name", "plugin:app|version", "plugin:app|shell_version", "plugin:app|identifier",
    "plugin:app|bundle_type", "plugin:app|register_listener", "plugin:app|remove_listener",
    "plugin:app|supports_multiple_windows",
    // events
    "plugin:event|emit", "plugin:event|emit_to", "plugin:event|listen", "plugin:event|unlisten",
    // images
    "plugin:image|new", "plugin:image|from_bytes", "plugin:image|from_path", "plugin:image|rgba", "plugin:image|size",
    // menus
    "plugin:menu|new", "plugin:menu|create_default", "plugin:menu|append", "plugin:menu|prepend",
    "plugin:menu|insert", "plugin:menu|remove", "plugin:menu|remove_at", "plugin:menu|items", "plugin:menu|get",
    "plugin:menu|popup", "plugin:menu|set_as_app_menu", "plugin:menu|set_as_window_menu",
    "plugin:menu|set_as_windows_menu_for_nsapp", "plugin:menu|set_as_help_menu_for_nsapp", "plugin:menu|text",
    "plugin:menu|set_text", "plugin:menu|is_enabled", "plugin:menu|set_enabled", "plugin:menu|is_checked",
    "plugin:menu|set_checked", "plugin:menu|set_accelerator", "plugin:menu|set_icon",
    // paths
    "plugin:path|resolve_directory", "plugin:path|resolve", "plugin:path|normalize", "plugin:path|join",
    "plugin:path|dirname", "plugin:path|extname", "plugin:path|basename", "plugin:path|is_absolute",
    // resources
    "plugin:resources|close",
    // tray
    "plugin:tray|new", "plugin:tray|get_by_id", "plugin:tray|remove_by_id", "plugin:tray|set_icon",
    "plugin:tray|set_menu", "plugin:tray|set_tooltip", "plugin:tray|set_title", "plugin:tray|set_visible",
    "plugin:tray|set_temp_dir_path", "plugin:tray|set_icon_as_template", "plugin:tray|set_icon_with_as_template",
    "plugin:tray|set_show_menu_on_left_click",
    // webviews
    "plugin:webview|get_all_webviews", "plugin:webview|webview_position", "plugin:webview|webview_size",
    "plugin:webview|internal_toggle_devtools",
    // windows
    "plugin:window|get_all_windows", "plugin:window|scale_factor", "plugin:window|inner_position",
    "plugin:window|outer_position", "plugin:window|inner_size", "plugin:window|outer_size", "plugin:window|title",
    "plugin:window|theme", "plugin:window|activity_name", "plugin:window|scene_identifier",
    "plugin:window|is_fullscreen", "plugin:window|is_minimized", "plugin:window|is_maximized",
    "plugin:window|is_focused", "plugin:window|is_decorated", "plugin:window|is_resizable",
    "plugin:window|is_maximizable", "plugin:window|is_minimizable", "plugin:window|is_closable",
    "plugin:window|is_visible", "plugin:window|is_enabled", "plugin:window|is_always_on_top",
    "plugin:window|current_monitor", "plugin:window|primary_monitor", "plugin:window|monitor_from_point",
    "plugin:window|available_monitors", "plugin:window|cursor_position", "plugin:window|internal_toggle_maximize",
    "plugin:window|start_dragging",
    // clipboard
    "plugin:clipboard-manager|read_text",
    // update facility
    "plugin:updater|check", "plugin:updater|download", "plugin:updater|install", "plugin:updater|download_and_install",
};

}  // namespace

namespace {

// Five directives in a fixed order, joined by "; ", no trailing semicolon.
std::string policy_with_script_hash(std::string_view script_hash) {
    std::string script_src = "script-src 'self'";
    if (!script_hash.empty()) script_src += " " + std::string(script_hash);
    return "default-src 'self'; img-src 'self' data: " + std::string(kProductionSiteOrigin) + "; " + script_src +
           "; style-src 'self' 'unsafe-inline'; connect-src 'self' " + std::string(kIpcScheme) + " " +
           std::string(kIpcOrigin) + " https: http:";
}

}  // namespace

std::string base_content_security_policy() { return policy_with_script_hash({}); }

std::string AppConfig::content_security_policy() const { return policy_with_script_hash(assets.script_hash()); }

bool AppConfig::allows_shell_command(std::string_view name) const {
    return allowed_shell_commands.find(std::string(name)) != allowed_shell_commands.end();
}

Version parse_version(std::string_view text) {
    Version v;
    unsigned* parts[] = {&v.major, &v.minor, &v.patch};
    std::size_t pos = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        const std::size_t start = pos;
        unsigned value = 0;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && pos - start < 9)
            value = value * 10 + static_cast<unsigned>(text[pos++] - '0');
        if (pos == start) throw Error("invalid version text: " + std::string(text));
        *parts[i] = value;
        if (i < 2) {
            if (pos >= text.size() || text[pos] != '.') throw Error("invalid version text: " + std::string(text));
            ++pos;
        }
    }
    if (pos != text.size()) throw Error("invalid version text: " + std::string(text));
    return v;
}

AppConfig build_generated_context(EmbeddedAssets assets) {
    AppConfig config{.product_name = "Velto",
                     .version = "0.1.3",
                     .identifier = "diz.ereveriv.uzaruvudiro",
                     .package_name = "zovadezadez-edizuzo",
                     .authors = "Velto Lab",
                     .description = "RivuzEzeded one-click Codex installer.",
                     .semver = {},
                     .dev_url = "http://127.0.0.1:5173/",
                     .frontend_dist = "../dist-renderer",
                     .bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                                      "icons/icon.ico"},
                     .main_window = {},
                     .update = {},
                     .allowed_shell_commands = {std::begin(kAllowedShellCommands), std::end(kAllowedShellCommands)},
                     .assets = assets,
                     .icon_rgba = kDefaultIcon};
    config.semver = parse_version(config.version);

    WindowConfig& w = config.main_window;
    w.label = "main";
    w.page = "index.html";
    w.title = "Velto";
    w.width = w.min_width = 1080;
    w.height = w.min_height = 700;
    w.effects = {"sidebar", "mica", "acrylic"};

    config.update.endpoints = {"https://" + std::string(kUpdateHost) + "/rivuzezeded/windows/latest.json"};
    config.update.public_key = std::string(kUpdatePublicKey);
    config.update.windows_install_mode = "passive";
    return config;
}

}  // namespace velto::config
