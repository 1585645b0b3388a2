#pragma once
// The result line of one start-up run: named moments since the exec of the
// process (from the launcher's stamp), then the memory of the process tree.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "bench_clock.hpp"
#include "proc_memory.hpp"

namespace bench {

class StartupMarks {
 public:
  explicit StartupMarks(std::string tool) : tool_(std::move(tool)) {
    const auto launched = launch_ns();
    if (!launched)
      std::fputs("startup: started without bench_launch; times count from main() instead of exec\n", stderr);
    origin_ = launched.value_or(monotonic_ns());
  }

  // Times are taken at once; nothing is formatted until the line is printed.
  void mark(const char* name) { marks_.emplace_back(name, monotonic_ns()); }

  // Extra key=value fields for the line.
  void note(const std::string& key, const std::string& value) { notes_.emplace_back(key, value); }

  // Reads the memory of this process and its descendants now; call it right
  // after the last mark, so both describe the same moment.
  void measure_memory() {
    const auto tree = tree_memory(getpid());
    // By role, for the table: this process, the web engine's page and network
    // processes, anything else (a sandbox or bus proxy, where the engine uses one).
    long web = 0, network = 0, other = 0;
    for (std::size_t i = 1; i < tree.size(); ++i) {
      const long kib = tree[i].pss_kib > 0 ? tree[i].pss_kib : 0;
      if (tree[i].name.rfind("WebKitWebProces", 0) == 0) web += kib;
      else if (tree[i].name.rfind("WebKitNetworkPr", 0) == 0) network += kib;
      else other += kib;
    }
    note("pss_kib", std::to_string(total_pss_kib(tree)));
    note("ui_kib", std::to_string(tree.empty() ? 0 : tree[0].pss_kib));
    note("web_kib", std::to_string(web));
    note("net_kib", std::to_string(network));
    note("other_kib", std::to_string(other));
    note("procs", std::to_string(tree.size()));
    note("tree", describe(tree));
  }

  void print() const {
    std::string line = "tool=" + tool_;
    char number[32];
    for (const auto& [name, at] : marks_) {
      std::snprintf(number, sizeof number, "%.2f", ms_between(origin_, at));
      line += " " + std::string(name) + "_ms=" + number;
    }
    for (const auto& [key, value] : notes_) line += " " + key + "=" + value;
    std::puts(line.c_str());
    std::fflush(stdout);
  }

 private:
  std::string tool_;
  std::int64_t origin_ = 0;
  std::vector<std::pair<const char*, std::int64_t>> marks_;
  std::vector<std::pair<std::string, std::string>> notes_;
};

}  // namespace bench
