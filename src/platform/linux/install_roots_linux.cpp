#include "platform/install_roots.hpp"

namespace velto::platform {

// No Windows application folders here: the localizer's fixed candidates are simply absent.
InstallRoots system_install_roots() { return {}; }

}  // namespace velto::platform
