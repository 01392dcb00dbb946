/*
 * Checks the configuration that build_generated_context derives from the embedded asset table. The
 * areas covered are the content security policy, identity and build settings, the main window's
 * options, the allowed shell commands, update settings and the update key, the default icon, and
 * version parsing. Each test builds its own AppConfig through config(), so no state passes between
 * tests. The policy is also compared with the first line of a text file the page's browser tests
 * read, which keeps the two in step. The update key is decoded with libsodium, so sodium_init runs
 * before its base64 calls.
 */
#include <gtest/gtest.h>
#include <sodium.h>

#include <fstream>
#include <regex>
#include <string>

#include "base/error.hpp"
#include "config/app_config.hpp"
#include "config/icon.hpp"

using velto::config::AppConfig;
using velto::config::build_generated_context;
using velto::config::embedded_assets;
using velto::config::EmbeddedAssets;

namespace {

// Builds a fresh context from the real generated table on every call, so tests that read several
// fields call it once and keep the result.
AppConfig config() { return build_generated_context(embedded_assets()); }

}  // namespace

TEST(AppConfig, PolicyIsTheFiveDirectivesWithTheScriptHashWhenServed) {
    const AppConfig c = config();
    const std::string hash(c.assets.script_hash());
    // rfind from position 0 matches only at the start, so this stops the test unless the hash
    // begins with 'sha256- before it is spliced into the expected script-src.
    ASSERT_EQ(hash.rfind("'sha256-", 0), 0u);
    EXPECT_EQ(c.content_security_policy(),
              "default-src 'self'; img-src 'self' data: https://veltorouter.com; script-src 'self' " + hash +
                  "; style-src 'self' 'unsafe-inline'; connect-src 'self' ipc: http://ipc.localhost https: http:");
    EXPECT_EQ(velto::config::base_content_security_policy(),
              "default-src 'self'; img-src 'self' data: https://veltorouter.com; script-src 'self'; style-src 'self' "
              "'unsafe-inline'; connect-src 'self' ipc: http://ipc.localhost https: http:");
    // A table without a hash adds nothing to script-src.
    const AppConfig bare = build_generated_context(EmbeddedAssets(nullptr, 0, ""));
    EXPECT_EQ(bare.content_security_policy(), velto::config::base_content_security_policy());
}

// The page's browser tests serve it under this same policy, read from the file they share with this test.
TEST(AppConfig, PageTestsServeThePageUnderTheProgramsPolicy) {
    // The policy file is found relative to the built page directory, one level up under
    // renderer/tests.
    std::ifstream file(std::string(VELTO_PAGE_DIR) + "/../renderer/tests/page-policy.txt");
    std::string line;
    // A missing file, or one with no line at all, stops the test here rather than comparing
    // against nothing.
    ASSERT_TRUE(std::getline(file, line)) << "renderer/tests/page-policy.txt is missing";
    // Compared with the base policy, not content_security_policy(), so the shared file carries no
    // script hash.
    EXPECT_EQ(line, velto::config::base_content_security_policy());
}

TEST(AppConfig, IdentityAndBuildSettings) {
    const AppConfig c = config();
    EXPECT_EQ(c.product_name, "Velto");
    EXPECT_EQ(c.version, "0.1.3");
    // The three semver fields must agree with the version string split on its dots.
    EXPECT_EQ(c.semver.major, 0u);
    EXPECT_EQ(c.semver.minor, 1u);
    EXPECT_EQ(c.semver.patch, 3u);
    EXPECT_EQ(c.identifier, "diz.ereveriv.uzaruvudiro");
    EXPECT_EQ(c.package_name, "zovadezadez-edizuzo");
    EXPECT_EQ(c.authors, "Velto Lab");
    EXPECT_EQ(c.description, "RivuzEzeded one-click Codex installer.");
    EXPECT_EQ(c.dev_url, "http://127.0.0.1:5173/");
    EXPECT_EQ(c.frontend_dist, "../dist-renderer");
    EXPECT_EQ(c.bundle_icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                                        "icons/icon.icns", "icons/icon.ico"}));
    // Thirteen table entries, the same count the asset tests check against the built page.
    EXPECT_EQ(c.assets.paths().size(), 13u);
}

TEST(AppConfig, MainWindow) {
    const auto w = config().main_window;
    EXPECT_EQ(w.label, "main");
    EXPECT_EQ(w.page, "index.html");
    EXPECT_EQ(w.title, "Velto");
    // Pairs put both dimensions in one failure message; the minimum equals the default size, so
    // the window cannot shrink below 1080 by 700.
    EXPECT_EQ(std::make_pair(w.width, w.height), std::make_pair(1080, 700));
    EXPECT_EQ(std::make_pair(w.min_width, w.min_height), std::make_pair(1080, 700));
    // Each flag is stored as a bool that must be true: names starting with ! hold the negation of
    // options that must be off, so one loop checks every entry.
    const std::pair<const char*, bool> flags[] = {
        {"centered", w.centered},
        {"resizable", w.resizable},
        {"maximizable", w.maximizable},
        {"minimizable", w.minimizable},
        {"closable", w.closable},
        {"decorations", w.decorations},
        {"transparent", w.transparent},
        {"shadow", w.shadow},
        {"focus", w.focus},
        {"focusable", w.focusable},
        {"visible", w.visible},
        {"drag_drop", w.drag_drop},
        {"link_preview", w.link_preview},
        {"autofill", w.autofill},
        {"!fullscreen", !w.fullscreen},
        {"!maximized", !w.maximized},
        {"!always_on_top", !w.always_on_top},
        {"!always_on_bottom", !w.always_on_bottom},
        {"!visible_on_all_workspaces", !w.visible_on_all_workspaces},
        {"!content_protected", !w.content_protected},
        {"!skip_taskbar", !w.skip_taskbar},
        {"!zoom_hotkeys", !w.zoom_hotkeys},
        {"!browser_extensions", !w.browser_extensions},
        {"!incognito", !w.incognito},
    };
    // Streaming the name labels which flag failed.
    for (const auto& [name, holds] : flags) EXPECT_TRUE(holds) << name;
    EXPECT_EQ(w.effects, (std::vector<std::string>{"sidebar", "mica", "acrylic"}));
}

TEST(AppConfig, PermitsExactlyTheReadOnlySetDraggingClipboardReadAndUpdates) {
    const AppConfig c = config();
    // 98 names in all; the pattern allows one dot between lower-case words, with underscores only
    // after the dot.
    EXPECT_EQ(c.allowed_shell_commands.size(), 98u);
    for (const auto& name : c.allowed_shell_commands) {
        // Our own dotted form "group.operation": one dot, lower-case words, nothing borrowed.
        EXPECT_TRUE(std::regex_match(name, std::regex("[a-z]+\\.[a-z_]+"))) << name;
    }
    // A sample of permitted names across several groups, not the full set.
    for (const char* allowed :
         {"window.start_dragging", "clipboard.read_text", "update.check",
          "update.download", "update.install", "update.download_and_install",
          "app.version", "window.inner_size", "window.is_minimized",
          "window.toggle_maximize", "event.listen", "path.join", "menu.set_icon",
          "tray.set_show_menu_on_left_click", "webview.toggle_devtools",
          "resources.close", "image.rgba"})
        EXPECT_TRUE(c.allows_shell_command(allowed)) << allowed;
    // Refused names mix mutating window and webview calls with near-misses of an allowed name: a
    // trailing space, an upper-case letter, another separator, the bare operation, an undotted
    // name and the empty string, so the check must be exact.
    for (const char* refused :
         {"window.set_title", "window.close", "window.destroy", "window.hide",
          "window.set_size", "window.set_position", "window.minimize", "window.maximize",
          "window.create", "webview.create_window", "webview.set_size",
          "clipboard.write_text", "shell.open", "window.start_dragging ",
          "Window.start_dragging", "window|start_dragging", "start_dragging", "load_login_session", ""})
        EXPECT_FALSE(c.allows_shell_command(refused)) << refused;
}

TEST(AppConfig, UpdateSettings) {
    const auto u = config().update;
    EXPECT_EQ(u.endpoints, std::vector<std::string>{"https://updates.veltorouter.com/rivuzezeded/windows/latest.json"});
    EXPECT_EQ(u.windows_install_mode, "passive");
}

TEST(AppConfig, UpdateKeyIsABase64MinisignPublicKeyFile) {
    // libsodium's base64 decoder is used below, so the library is initialised first; a negative
    // result means it could not start.
    ASSERT_GE(sodium_init(), 0);
    const std::string key = config().update.public_key;
    // 152 base64 characters decode to at most 114 bytes, the key file's comment line and key line.
    ASSERT_EQ(key.size(), 152u);
    // Decoding never grows the text, so a buffer of the encoded length is enough; length receives
    // the real decoded size.
    std::string file(key.size(), '\0');
    std::size_t length = 0;
    // No characters are ignored and no end pointer is given, so the whole string must be valid
    // base64.
    ASSERT_EQ(sodium_base642bin(reinterpret_cast<unsigned char*>(file.data()), file.size(), key.data(), key.size(),
                                nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL),
              0);
    file.resize(length);
    // The first line is the untrusted comment; everything after the first newline is the key line,
    // with one trailing newline dropped.
    const auto newline = file.find('\n');
    ASSERT_NE(newline, std::string::npos);
    const std::string comment = file.substr(0, newline);
    std::string key_line = file.substr(newline + 1);
    if (!key_line.empty() && key_line.back() == '\n') key_line.pop_back();
    EXPECT_EQ(comment.rfind("untrusted comment: ", 0), 0u) << comment;
    // The key line: "Ed", an 8-byte key id and a 32-byte Ed25519 key.
    unsigned char raw[64];
    std::size_t raw_length = 0;
    ASSERT_EQ(sodium_base642bin(raw, sizeof raw, key_line.data(), key_line.size(), nullptr, &raw_length, nullptr,
                                sodium_base64_VARIANT_ORIGINAL),
              0);
    // 42 bytes: 2 algorithm bytes, an 8-byte key id and a 32-byte key.
    ASSERT_EQ(raw_length, 42u);
    EXPECT_EQ(raw[0], 'E');
    EXPECT_EQ(raw[1], 'd');
    // The comment names the same key id, written as upper-case hex of the little-endian number.
    char id[17];
    // Walks the id bytes raw[2..9] from last to first, two hex digits each. snprintf's size of 3
    // leaves room for the NUL that ends id after the eighth pair. For id bytes 01 02 … 08 this
    // gives 0807060504030201.
    for (int i = 0; i < 8; ++i) std::snprintf(id + 2 * i, 3, "%02X", raw[2 + 7 - i]);
    EXPECT_NE(comment.find(id), std::string::npos) << comment << " vs " << id;
}

TEST(AppConfig, DefaultIconIsTheDrawnPattern) {
    const AppConfig c = config();
    // 4096 bytes are 32 × 32 pixels × 4 channels, checked at compile time.
    static_assert(sizeof(c.icon_rgba) == 4096);
    const auto drawn = velto::config::icon_rgba(32);
    EXPECT_TRUE(std::equal(drawn.begin(), drawn.end(), c.icon_rgba.begin()));
    // Pixel (x, y) starts at byte (y·32 + x)·4, channels in R, G, B, A order; for (4, 16) that is
    // byte 2064.
    auto pixel = [&](int x, int y) { return &c.icon_rgba[std::size_t(y * 32 + x) * 4]; };
    EXPECT_EQ(pixel(0, 0)[3], 0) << "corners are transparent";
    EXPECT_EQ(pixel(31, 31)[3], 0);
    EXPECT_EQ(pixel(4, 16)[3], 255) << "the square is opaque";
    EXPECT_EQ(pixel(16, 21)[0], 255) << "the chevron is white";
}

TEST(AppConfig, VersionText) {
    // Only three dot-separated decimal parts are accepted. The bad list covers too few or too many
    // parts, empty parts, letters, a pre-release suffix and surrounding spaces, and each must
    // throw velto::Error.
    EXPECT_EQ(velto::config::parse_version("10.20.30").minor, 20u);
    for (const char* bad : {"", "1", "1.2", "1.2.", "1.2.3.4", "a.b.c", "1..3", "1.2.3-rc", " 1.2.3", "1.2.3 "})
        EXPECT_THROW(velto::config::parse_version(bad), velto::Error) << bad;
}
