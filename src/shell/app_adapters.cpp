// restart_app: ask for the restart first; the null answer may never reach the page.
#include "bridge/records.hpp"
#include "bridge/services.hpp"
#include "shell/command_adapters.hpp"

namespace velto {

void restart_app_body(NoArgs, Services& services) { services.app.request_restart(); }

}  // namespace velto
