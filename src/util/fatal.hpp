#pragma once
#include <source_location>
#include <string_view>

namespace norvane {

// Writes the failure report (failing thread, source position, message) to
// standard error and ends the process with status 101. Every fatal start-up
// stop goes through here.
[[noreturn]] void fatal_stop(std::string_view message,
                             std::source_location where = std::source_location::current());

// Writes one line to standard error and ends the process with status 101:
// the end of every fatal stop, for a failure already reported elsewhere.
[[noreturn]] void fatal_exit(std::string_view line);

// The report alone, for a thread that fails but leaves the exit to another.
void write_failure_report(std::string_view message,
                          std::source_location where = std::source_location::current());

inline constexpr int kFatalExitStatus = 101;

}  // namespace norvane
