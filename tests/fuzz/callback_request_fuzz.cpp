// The browser login's callback: what any request head asks for, or the Error the login ends with.
#include "account/login_callback.hpp"
#include "base/error.hpp"
#include "fuzz/fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    try {
        const velto::account::CallbackRequest request =
            velto::account::read_callback_request(velto::fuzz::text_of(data, size));
        velto::fuzz::require(!request.preflight || (!request.code && !request.state), "a preflight carries no values");
    } catch (const velto::Error&) {
    }
    return 0;
}
