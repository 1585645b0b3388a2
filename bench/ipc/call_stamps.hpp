#pragma once
// Stamps taken in the UI process where each command request arrives and where
// its answer is handed back to WebKit, on CLOCK_MONOTONIC.
//
// Why: performance.now() in the page moves in 1 ms steps in this WebKit (the
// driver measures and prints the step), far coarser than one sequential call.
// Sequential calls follow each other at once (the next starts when the reply
// to the last resolved), so the gap between two arrivals is one full round
// trip as the page sees it plus the page's own loop step, the same for both
// programs. The arrival-to-answer time is what the UI process spends on the
// request: our layer's share on our side, the bare minimum on the floor's.
//
// The CPU time each process of the tree used in each pattern is read at the
// pattern's edges (the first request of the pattern or of what follows it, and
// the end of the run), per call. Unlike wall time it does not grow when other work on the machine
// keeps a process waiting for a CPU, so it shows what each side costs even on
// a busy machine.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_clock.hpp"
#include "driver.hpp"
#include "proc_memory.hpp"

namespace bench {

class CallStamps {
 public:
  // The process tree is looked up here, once, so reading it at the edges of
  // the patterns costs a few file reads.
  void start(const DriverOptions& options) {
    recording_ = true;
    arrivals_.reserve(1 << 16);
    handled_.reserve(1 << 16);
    seq_begin_ = static_cast<std::size_t>(options.warmup);
    burst_begin_ = seq_begin_ + static_cast<std::size_t>(options.calls);
    con_begin_ = burst_begin_ + static_cast<std::size_t>(options.calls);
    for (pid_t pid : process_tree(getpid())) {
      const std::string name = process_name(pid);
      Role role = Role::Other;
      if (pid == getpid()) role = Role::Ui;
      else if (name.rfind("WebKitWebProces", 0) == 0) role = Role::Web;
      else if (name.rfind("WebKitNetworkPr", 0) == 0) role = Role::Network;
      tree_.push_back({pid, role});
    }
  }
  void arrived() {
    if (!recording_) return;
    if (arrivals_.size() == seq_begin_) seq_cpu_ = cpu_now();
    if (arrivals_.size() == burst_begin_) burst_cpu_ = cpu_now();
    if (arrivals_.size() == con_begin_) con_cpu_ = cpu_now();
    open_ = monotonic_ns();
    arrivals_.push_back(open_);
  }
  // After the page has answered the driver.
  void finish() { end_cpu_ = cpu_now(); }
  void answered() {
    if (!recording_ || !open_) return;
    handled_.push_back(monotonic_ns() - open_);
    open_ = 0;
  }

  // Key=value fields; needs exactly one request per call (no preflights).
  // Requests arrive as: warm-up, sequential, uncounted burst, counted burst.
  std::string summary(const DriverOptions& options) const {
    const std::size_t seq_begin = seq_begin_;
    const std::size_t seq_end = seq_begin + static_cast<std::size_t>(options.calls);
    const std::size_t expected = con_begin_ + static_cast<std::size_t>(options.calls);
    if (arrivals_.size() != expected || handled_.size() != expected)
      return "stamps=mismatch:" + std::to_string(arrivals_.size()) + "/" + std::to_string(expected);
    std::vector<std::int64_t> gaps;
    for (std::size_t i = seq_begin + 1; i < seq_end; ++i) gaps.push_back(arrivals_[i] - arrivals_[i - 1]);
    std::vector<std::int64_t> seq_ui(handled_.begin() + static_cast<std::ptrdiff_t>(seq_begin),
                                     handled_.begin() + static_cast<std::ptrdiff_t>(seq_end));
    std::vector<std::int64_t> con_ui(handled_.begin() + static_cast<std::ptrdiff_t>(con_begin_), handled_.end());
    const double calls = static_cast<double>(options.calls);
    return "seq_median_us=" + us(quantile(gaps, 0.5)) + " seq_p99_us=" + us(quantile(gaps, 0.99)) +
           " seq_ui_us=" + us(quantile(seq_ui, 0.5)) + " con_ui_us=" + us(quantile(con_ui, 0.5)) +
           cpu_fields("seq", seq_cpu_, burst_cpu_, calls) + cpu_fields("con", con_cpu_, end_cpu_, calls);
  }

 private:
  enum class Role { Ui, Web, Network, Other };
  struct Member {
    pid_t pid;
    Role role;
  };
  struct Cpu {
    long long by_role[4] = {0, 0, 0, 0};  // microseconds, indexed by Role
  };

  Cpu cpu_now() const {
    Cpu cpu;
    for (const auto& m : tree_)
      if (const long long us = cpu_time_us(m.pid); us > 0) cpu.by_role[static_cast<int>(m.role)] += us;
    return cpu;
  }
  static std::string cpu_fields(const char* pattern, const Cpu& from, const Cpu& to, double calls) {
    static const char* const kRoles[] = {"ui", "web", "net", "other"};
    std::string text;
    for (int r = 0; r < 4; ++r) {
      char value[32];
      std::snprintf(value, sizeof value, "%.1f", static_cast<double>(to.by_role[r] - from.by_role[r]) / calls);
      text += std::string(" ") + pattern + "_cpu_" + kRoles[r] + "_us=" + value;
    }
    return text;
  }

  static double quantile(std::vector<std::int64_t> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    if (q == 0.5) return n % 2 ? static_cast<double>(v[n / 2]) : (v[n / 2 - 1] + v[n / 2]) / 2.0;
    return static_cast<double>(v[std::min(n - 1, static_cast<std::size_t>(q * static_cast<double>(n)))]);
  }
  static std::string us(double ns) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", ns / 1e3);
    return text;
  }

  bool recording_ = false;
  std::size_t seq_begin_ = 0, burst_begin_ = 0, con_begin_ = 0;
  std::vector<Member> tree_;
  Cpu seq_cpu_, burst_cpu_, con_cpu_, end_cpu_;
  std::int64_t open_ = 0;
  std::vector<std::int64_t> arrivals_;
  std::vector<std::int64_t> handled_;
};

}  // namespace bench
