/*
 * Assembles the compiled-in application configuration. `build_generated_context` fills the product
 * fields, parses the version text into numbers, sets the main window and the update source, and
 * copies the shell-command allowlist into a set for exact lookup. The content security policy is
 * five fixed directives, and the asset table's script hash is added to `script-src` when it is
 * non-empty. `parse_version` throws `Error` on any text that is not three dot-separated digit
 * runs, so a malformed compiled-in version stops start-up.
 */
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

// Computed at compile time and copied into each configuration that is built.
constexpr auto kDefaultIcon = default_icon_rgba();

// The shell's read-only defaults plus dragging the window, reading clipboard text and the four update
// operations; every other shell command is refused.
const char* const kAllowedShellCommands[] = {
    // application
    "app.name", "app.version", "app.shell_version", "app.identifier", "app.bundle_type", "app.add_listener",
    "app.remove_listener", "app.supports_multiple_windows",
    // events
    "event.emit", "event.emit_to", "event.listen", "event.unlisten",
    // images
    "image.new", "image.from_bytes", "image.from_path", "image.rgba", "image.size",
    // menus
    "menu.new", "menu.new_default", "menu.append", "menu.prepend", "menu.insert", "menu.remove", "menu.remove_at",
    "menu.items", "menu.get", "menu.popup", "menu.set_as_app_menu", "menu.set_as_window_menu",
    "menu.set_as_macos_window_menu", "menu.set_as_macos_help_menu", "menu.text", "menu.set_text", "menu.is_enabled",
    "menu.set_enabled", "menu.is_checked", "menu.set_checked", "menu.set_accelerator", "menu.set_icon",
    // paths
    "path.known_folder", "path.resolve", "path.normalize", "path.join", "path.dirname", "path.extname",
    "path.basename", "path.is_absolute",
    // resources
    "resources.close",
    // tray
    "tray.new", "tray.get_by_id", "tray.remove_by_id", "tray.set_icon", "tray.set_menu", "tray.set_tooltip",
    "tray.set_title", "tray.set_visible", "tray.set_temp_icon_dir", "tray.set_icon_as_template",
    "tray.set_icon_with_template", "tray.set_show_menu_on_left_click",
    // webviews
    "webview.list", "webview.position", "webview.size", "webview.toggle_devtools",
    // windows
    "window.list", "window.scale_factor", "window.inner_position", "window.outer_position", "window.inner_size",
    "window.outer_size", "window.title", "window.theme", "window.activity_name", "window.scene_identifier",
    "window.is_fullscreen", "window.is_minimized", "window.is_maximized", "window.is_focused", "window.is_decorated",
    "window.is_resizable", "window.is_maximizable", "window.is_minimizable", "window.is_closable",
    "window.is_visible", "window.is_enabled", "window.is_always_on_top", "window.current_monitor",
    "window.primary_monitor", "window.monitor_at_point", "window.monitors", "window.cursor_position",
    "window.toggle_maximize", "window.start_dragging",
    // clipboard
    "clipboard.read_text",
    // update facility
    "update.check", "update.download", "update.install", "update.download_and_install",
};

}  // namespace

namespace {

// Five directives in a fixed order, joined by "; ", no trailing semicolon.
std::string policy_with_script_hash(std::string_view script_hash) {
    // With an empty hash the directive stays `script-src 'self'`; a hash H gives `script-src
    // 'self' H`.
    std::string script_src = "script-src 'self'";
    if (!script_hash.empty()) script_src += " " + std::string(script_hash);
    // The directive order is fixed: default, img, script, style, connect. `connect-src` admits the
    // IPC scheme and origin, so the page can reach the bridge.
    return "default-src 'self'; img-src 'self' data: " + std::string(kProductionSiteOrigin) + "; " + script_src +
           "; style-src 'self' 'unsafe-inline'; connect-src 'self' " + std::string(kIpcScheme) + " " +
           std::string(kIpcOrigin) + " https: http:";
}

}  // namespace

// An empty view keeps `script-src` at `'self'` alone.
std::string base_content_security_policy() { return policy_with_script_hash({}); }

std::string AppConfig::content_security_policy() const { return policy_with_script_hash(assets.script_hash()); }

// Built as a `std::string` because the set's default ordering takes only `std::string` keys. Case
// and whitespace must match exactly.
bool AppConfig::allows_shell_command(std::string_view name) const {
    return allowed_shell_commands.find(std::string(name)) != allowed_shell_commands.end();
}

// Examples: "0.1.3" gives 0, 1, 3, and "01.2.3" is accepted as 1.2.3. "1.2" fails at the missing
// dot, "1.2.3-beta" fails on trailing text, and empty text fails at once.
Version parse_version(std::string_view text) {
    Version v;
    unsigned* parts[] = {&v.major, &v.minor, &v.patch};
    std::size_t pos = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        const std::size_t start = pos;
        unsigned value = 0;
        // The 9-digit cap keeps each part below 10^9, so it fits a 32-bit unsigned; a tenth digit
        // is then seen where a dot is required, and the text is rejected.
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && pos - start < 9)
            value = value * 10 + static_cast<unsigned>(text[pos++] - '0');
        if (pos == start) throw Error("invalid version text: " + std::string(text));
        *parts[i] = value;
        if (i < 2) {
            if (pos >= text.size() || text[pos] != '.') throw Error("invalid version text: " + std::string(text));
            ++pos;
        }
    }
    // Rejects anything left over after the patch number.
    if (pos != text.size()) throw Error("invalid version text: " + std::string(text));
    return v;
}

AppConfig build_generated_context(EmbeddedAssets assets) {
    // Designated initializers must follow declaration order. `semver`, `main_window` and `update`
    // start empty and are filled below.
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
    // Derived from the text above so the two cannot disagree; a malformed version throws here.
    config.semver = parse_version(config.version);

    WindowConfig& w = config.main_window;
    w.label = "main";
    w.page = "index.html";
    w.title = "Velto";
    // The chained assignment makes the starting size the minimum, so the window never shrinks
    // below 1080×700.
    w.width = w.min_width = 1080;
    w.height = w.min_height = 700;
    w.effects = {"sidebar", "mica", "acrylic"};

    // A single endpoint built from `kUpdateHost`; the public key set next verifies what it serves.
    config.update.endpoints = {"https://" + std::string(kUpdateHost) + "/rivuzezeded/windows/latest.json"};
    config.update.public_key = std::string(kUpdatePublicKey);
    config.update.windows_install_mode = "passive";
    return config;
}

}  // namespace velto::config
