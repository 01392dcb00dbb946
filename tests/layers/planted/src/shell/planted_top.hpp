#pragma once
// The top of the planted tree: including lower layers is allowed.
#include "base/planted.hpp"
