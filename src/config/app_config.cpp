#include "config/app_config.hpp"

#include "config/hosts.hpp"

namespace velto::config {

std::string AppConfig::content_security_policy() const {
    std::string script_src = "script-src 'self'";
    if (!assets.script_hash().empty()) script_src += " " + std::string(assets.script_hash());
    return "default-src 'self'; img-src 'self' data: " + std::string(kProductionSiteOrigin) + "; " + script_src +
           "; style-src 'self' 'unsafe-inline'; connect-src 'self' ipc: http://ipc.localhost https: http:";
}

AppConfig build_generated_context(EmbeddedAssets assets) {
    AppConfig config{.product_name = "Velto",
                     .version = "0.1.3",
                     .identifier = "diz.ereveriv.uzaruvudiro",
                     .package_name = "zovadezadez-edizuzo",
                     .authors = "Velto Lab",
                     .description = "RivuzEzeded one-click Codex installer.",
                     .main_window = {},
                     .update = {},
                     .allowed_shell_commands = {},
                     .assets = assets,
                     .icon_rgba = {}};
    config.main_window.label = "main";
    config.main_window.page = "index.html";
    config.main_window.title = "Velto";
    config.main_window.width = config.main_window.min_width = 1080;
    config.main_window.height = config.main_window.min_height = 700;
    config.update.endpoints = {"https://" + std::string(kUpdateHost) + "/rivuzezeded/windows/latest.json"};
    config.update.windows_install_mode = "passive";
    return config;
}

}  // namespace velto::config
