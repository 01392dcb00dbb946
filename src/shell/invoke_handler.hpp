#pragma once
// The command handler behind the window shell's invoke bridge.
#include "platform/invoke_call.hpp"

namespace velto {

struct Services;

// Returns true when `call.name` is one of the 25 commands; the call is then answered (now, or later by
// its task). Returns false otherwise and leaves the answer to the shell ("Command {name} not found").
bool invoke_handler(InvokeCall call, Services& services);

}  // namespace velto
