#pragma once
// The script texts of src/agents/scripts, compiled into the program (the build generates the table).
#include <string_view>

namespace velto::agents {

// The whole text of the script with this file name (for example "wsl_install.sh"), byte for byte.
// Throws velto::Error for a name that is not embedded.
std::string_view embedded_script(std::string_view name);

}  // namespace velto::agents
