// The strict reader of the login-session file: any bytes give a session or an Error with a position;
// a session it reads is written and read back unchanged.
#include "bridge/login_records.hpp"
#include "fuzz/fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    velto::PersistedLoginSession session;
    try {
        session = velto::parse_login_session(velto::fuzz::text_of(data, size));
    } catch (const velto::Error&) {
        return 0;
    }
    const std::string written = velto::serialize_persisted_login_session(session);
    const velto::PersistedLoginSession again = velto::parse_login_session(written);
    velto::fuzz::require(velto::serialize_persisted_login_session(again) == written, "a session reads back unchanged");
    return 0;
}
