// restart_app: ask for the restart first; the null answer may never reach the page.
#include "shell/records.hpp"
#include "shell/services.hpp"

namespace velto {

void restart_app_body(NoArgs, Services& services) { services.app.request_restart(); }

}  // namespace velto
