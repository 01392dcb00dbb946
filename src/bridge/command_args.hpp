#pragma once
// Decoding of a call's arguments, one key at a time in the command's order; the first failure ends
// the call with "invalid args `{key}` for command `{command}`: {reason}".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "bridge/records.hpp"

namespace velto {

class ArgumentReader {
public:
    ArgumentReader(std::string_view command, const nlohmann::json& args, bool raw_bytes)
        : command_(command), args_(args), raw_bytes_(raw_bytes) {}

    std::string_view command() const { return command_; }

    std::string text(std::string_view key) const;
    OptText optional_text(std::string_view key) const;
    std::optional<std::uint64_t> optional_u64(std::string_view key) const;
    nlohmann::json any(std::string_view key) const;  // null is a value here

    // A record read by `reader` (one of the deserialize_* functions).
    template <class R>
    R record(std::string_view key, R (*reader)(const nlohmann::json&)) const {
        const nlohmann::json& value = required(key);
        try {
            return reader(value);
        } catch (const std::exception& e) {
            fail(key, e.what());
        }
    }

private:
    const nlohmann::json* find(std::string_view key) const;  // nullptr when absent
    const nlohmann::json& required(std::string_view key) const;
    [[noreturn]] void fail(std::string_view key, const std::string& reason) const;

    std::string_view command_;
    const nlohmann::json& args_;
    bool raw_bytes_;
};

// The decoders of the table's argument shapes.
NoArgs decode_no_args(const ArgumentReader&);
AgentIdArgs decode_agent_id(const ArgumentReader& in);
RestoreAgentConfigArgs decode_restore_agent_config(const ArgumentReader& in);
LoginWithRouterArgs decode_login_with_router(const ArgumentReader& in);
UrlArgs decode_url(const ArgumentReader& in);
TelemetryArgs decode_telemetry(const ArgumentReader& in);
SiteUrlArgs decode_site_url(const ArgumentReader& in);
SaveLoginSessionArgs decode_save_login_session(const ArgumentReader& in);
OptionsArgs<InstallOptions> decode_install_options(const ArgumentReader& in);
OptionsArgs<SendVerificationCodeOptions> decode_send_verification_code_options(const ArgumentReader& in);
OptionsArgs<VerificationCodeLoginOptions> decode_verification_code_login_options(const ArgumentReader& in);
OptionsArgs<AuthenticatedRouterOptions> decode_authenticated_router_options(const ArgumentReader& in);
OptionsArgs<OpenSitePageOptions> decode_open_site_page_options(const ArgumentReader& in);
OptionsArgs<SmokeOptions> decode_smoke_options(const ArgumentReader& in);

}  // namespace velto
