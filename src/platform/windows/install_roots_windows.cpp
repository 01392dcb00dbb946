#include "platform/install_roots.hpp"

namespace velto::platform {

// The fixed machine folder: the localizer looks where the installers put the app, whatever
// %ProgramFiles% says in this process.
InstallRoots system_install_roots() { return {std::filesystem::path(L"C:\\Program Files")}; }

}  // namespace velto::platform
