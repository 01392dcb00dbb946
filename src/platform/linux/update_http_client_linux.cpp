// On Linux the update downloads use the same client as the rest of the program: its compiled-in roots
// are the only trust store the program has here.
#include "platform/updater.hpp"

namespace velto::platform {

std::unique_ptr<HttpClientFactory> make_update_http_client_factory() { return make_http_client_factory(); }

}  // namespace velto::platform
