// relaunch_codex: restarts the Codex desktop app (its zh-CN copy when the localizer made one).
#include "agents/relaunch.hpp"
#include "shell/records.hpp"
#include "shell/services.hpp"

namespace velto {

void relaunch_codex_body(NoArgs, Services& services) {
    agents::relaunch_codex_desktop({*services.runner, *services.env});
}

}  // namespace velto
