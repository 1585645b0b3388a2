#include "util/fatal.hpp"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace norvane {
namespace {

std::string thread_name() {
  if (getpid() == gettid()) return "main";
  char name[32] = {};
  if (pthread_getname_np(pthread_self(), name, sizeof name) != 0 || name[0] == '\0')
    return "<unnamed>";
  return name;
}

// Source paths are reported from the project root, whatever the build tree.
std::string_view project_relative(std::string_view file) {
  if (auto at = file.rfind("/src/"); at != std::string_view::npos) return file.substr(at + 1);
  return file;
}

}  // namespace

void write_failure_report(std::string_view message, std::source_location where) {
  std::string report = "thread '" + thread_name() + "' failed at ";
  report += project_relative(where.file_name());
  report += ':' + std::to_string(where.line()) + ':' + std::to_string(where.column()) + ":\n";
  report += message;
  report += '\n';
  // One write, so reports of two threads never interleave.
  std::fwrite(report.data(), 1, report.size(), stderr);
  std::fflush(stderr);
}

void fatal_exit(std::string_view line) {
  std::string text(line);
  if (!text.empty() && text.back() != '\n') text += '\n';
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
  // No clean-up: GTK and WebKit may be half set up, and nothing of ours needs saving.
  std::_Exit(kFatalExitStatus);
}

void fatal_stop(std::string_view message, std::source_location where) {
  write_failure_report(message, where);
  fatal_exit({});
}

}  // namespace norvane
