#pragma once

#include <chrono>

namespace brivet::testing {

// Sanitized builds run several times slower. Bounds that exist to catch
// unbounded work, not to measure speed, are multiplied by this.
#ifdef BRIVET_SANITIZED_BUILD
inline constexpr int time_bound_scale = 10;
#else
inline constexpr int time_bound_scale = 1;
#endif

inline constexpr std::chrono::milliseconds time_bound(std::chrono::milliseconds bound) {
    return bound * time_bound_scale;
}

}  // namespace brivet::testing
