#include "shell/run.hpp"

namespace velto {

int run(int, char**) { return 0; }

}  // namespace velto
