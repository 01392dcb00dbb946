#pragma once

namespace velto {

// Wires the window shell together and runs its event loop on the calling (main) thread.
// Returns the process exit code.
int run(int argc, char** argv);

}  // namespace velto
