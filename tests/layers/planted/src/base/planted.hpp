#pragma once
// Planted for the layer check's own test: the base layer reaching up into the shell.
#include "shell/planted_top.hpp"
