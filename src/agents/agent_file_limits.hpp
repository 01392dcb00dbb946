#pragma once
// How large an agent's own file may be before we refuse to read it. Their configuration files are a
// few kilobytes; the cap only keeps a wrong file (a log, a disk image) from filling the memory.
#include <cstdint>

namespace velto {

inline constexpr std::uint64_t kMaxAgentFileBytes = 16u << 20;

}  // namespace velto
