#pragma once
// One clock for every process of a benchmark run. CLOCK_MONOTONIC is
// system-wide, so a stamp taken by the launcher just before exec and one taken
// by the program at a later point subtract to a real duration; it never jumps
// with the wall clock, and it has nanosecond resolution (the process start
// time in /proc/<pid>/stat is in clock ticks, 10 ms here, too coarse).
#include <time.h>

#include <cstdint>
#include <cstdlib>
#include <optional>

namespace bench {

// The variable the launcher passes its pre-exec stamp in.
inline constexpr const char* kLaunchVar = "NORVANE_BENCH_LAUNCH_NS";

inline std::int64_t monotonic_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// When the launcher exec'd us, if it did.
inline std::optional<std::int64_t> launch_ns() {
  const char* text = std::getenv(kLaunchVar);
  if (!text || !*text) return std::nullopt;
  char* end = nullptr;
  const long long v = std::strtoll(text, &end, 10);
  if (!end || *end) return std::nullopt;
  return v;
}

inline double ms_between(std::int64_t from, std::int64_t to) { return static_cast<double>(to - from) / 1e6; }

}  // namespace bench
