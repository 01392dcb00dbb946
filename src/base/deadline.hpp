#pragma once
// A deadline `timeout_ms` after `now`. Page-given limits reach 2^64 - 1 milliseconds, far beyond what
// the clock can hold: those saturate at the clock's last instant instead of wrapping into the past.
#include <chrono>
#include <cstdint>

namespace velto {

inline std::chrono::steady_clock::time_point deadline_after(std::chrono::steady_clock::time_point now,
                                                            std::uint64_t timeout_ms) {
    using Clock = std::chrono::steady_clock;
    using Rep = Clock::duration::rep;
    const auto last = Clock::time_point::max();
    const auto room = std::chrono::duration_cast<std::chrono::milliseconds>(last - now).count();
    if (room < 0 || timeout_ms >= static_cast<std::uint64_t>(room)) return last;
    return now + std::chrono::duration_cast<Clock::duration>(std::chrono::milliseconds(static_cast<Rep>(timeout_ms)));
}

}  // namespace velto
