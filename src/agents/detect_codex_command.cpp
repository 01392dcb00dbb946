// detect_codex: Codex on the Windows host and in the default WSL distribution. Never fails.
#include "agents/agent_detection.hpp"
#include "shell/services.hpp"

namespace velto {

CodexDetection detect_codex_body(NoArgs, Services& services) {
    return agents::detect_codex({*services.runner, *services.env});
}

}  // namespace velto
