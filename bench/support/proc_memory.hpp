#pragma once
// Memory of a process together with the processes it started (the web
// engine's helpers), as proportional set size: a page shared by n processes
// counts 1/n in each, so shared libraries are counted once over the tree.
#include <sys/types.h>

#include <string>
#include <vector>

namespace bench {

struct ProcessMemory {
  pid_t pid = 0;
  std::string name;    // comm, as the kernel keeps it (15 bytes at most)
  long pss_kib = 0;    // -1: could not be read (the process ended meanwhile)
};

// root first, then its descendants, parents before children.
std::vector<pid_t> process_tree(pid_t root);

// "Pss:" of /proc/<pid>/smaps_rollup for every process of the tree.
std::vector<ProcessMemory> tree_memory(pid_t root);

// Sum over the processes that could be read.
long total_pss_kib(const std::vector<ProcessMemory>& tree);

// "name:kib,name:kib,..." for the result line.
std::string describe(const std::vector<ProcessMemory>& tree);

// CPU time the process has used so far, all its threads (ended ones too), in
// microseconds: utime + stime of /proc/<pid>/stat. The kernel keeps the sum
// exact and hands it out in clock ticks; -1 if it cannot be read.
long long cpu_time_us(pid_t pid);

// The command name of a process ("" if it has ended).
std::string process_name(pid_t pid);

}  // namespace bench
