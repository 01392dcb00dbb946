// The page's call arguments: any message the page could send is read by every command's decoder to a
// record or an Error, never a crash. The message passes the same checks as the window's.
#include "base/error.hpp"
#include "bridge/command_args.hpp"
#include "fuzz/fuzz_support.hpp"
#include "platform/page_rules.hpp"

namespace {

template <class Decode>
void decode(std::string_view command, const nlohmann::json& args, Decode decoder) {
    for (bool raw : {false, true}) {
        try {
            (void)decoder(velto::ArgumentReader(command, args, raw));
        } catch (const velto::Error&) {
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    velto::platform::PageMessage message;
    try {
        message = velto::platform::parse_page_message(velto::fuzz::text_of(data, size));
    } catch (const velto::Error&) {
        return 0;
    }
    const nlohmann::json& args = message.args;
    decode("detect_agent", args, velto::decode_agent_id);
    decode("restore_agent_config", args, velto::decode_restore_agent_config);
    decode("login_with_velto_router", args, velto::decode_login_with_router);
    decode("open_external_url", args, velto::decode_url);
    decode("track_telemetry_event", args, velto::decode_telemetry);
    decode("load_login_session", args, velto::decode_site_url);
    decode("save_login_session", args, velto::decode_save_login_session);
    decode("install_codex_config", args, velto::decode_install_options);
    decode("send_verification_code", args, velto::decode_send_verification_code_options);
    decode("login_with_verification_code", args, velto::decode_verification_code_login_options);
    decode("get_user_profile", args, velto::decode_authenticated_router_options);
    decode("open_site_page", args, velto::decode_open_site_page_options);
    decode("smoke_test", args, velto::decode_smoke_options);
    return 0;
}
