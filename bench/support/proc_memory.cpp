/*
 * Reads /proc to find a process's descendants and to measure their memory and CPU time.
 * process_tree gathers the pids, preferring the kernel's per-thread child lists and falling back
 * to a scan of parent pids; tree_memory then pairs each pid with its name and memory, and
 * total_pss_kib and describe reduce that vector to a sum and a text. The reads are separate, so a
 * process may end between being listed and being measured.
 */
#include "proc_memory.hpp"

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

namespace bench {
namespace {

// Children listed by the kernel for every thread of pid. Answers false when
// the kernel keeps no such lists (built without CONFIG_PROC_CHILDREN).
bool children_from_task_lists(pid_t pid, std::vector<pid_t>& out) {
  const std::string task_dir = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = opendir(task_dir.c_str());
  if (!dir) return false;
  bool any_list = false;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream list(task_dir + "/" + entry->d_name + "/children");
    if (!list) continue;
    // Set once a list opens, even an empty one, so a process without children answers true and is
    // not mistaken for a kernel that lacks the lists.
    any_list = true;
    pid_t child = 0;
    while (list >> child) out.push_back(child);
  }
  closedir(dir);
  return any_list;
}

// Parent of every process, from /proc/<pid>/stat. The command name sits in
// parentheses and may itself hold spaces or parentheses, so fields are
// counted from the last ')'.
std::multimap<pid_t, pid_t> parent_links() {
  std::multimap<pid_t, pid_t> children_of;
  DIR* dir = opendir("/proc");
  if (!dir) return children_of;
  while (dirent* entry = readdir(dir)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    // Skips entries that are not wholly a number: for "self" the parse stops at the first letter,
    // so *end is not zero.
    if (!end || *end || pid <= 0) continue;
    std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(text.substr(close + 1));
    char state = 0;
    pid_t ppid = 0;
    if (fields >> state >> ppid) children_of.emplace(ppid, static_cast<pid_t>(pid));
  }
  closedir(dir);
  return children_of;
}

long read_pss_kib(pid_t pid) {
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string line;
  while (std::getline(rollup, line))
    if (line.rfind("Pss:", 0) == 0) return std::strtol(line.c_str() + 4, nullptr, 10);
  return -1;
}

std::string read_name(pid_t pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  for (char& c : name)
    if (c == ' ' || c == ',' || c == ':' || c == '=') c = '_';  // keep the result line parseable
  return name;
}

}  // namespace

std::string process_name(pid_t pid) { return read_name(pid); }

long long cpu_time_us(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  if (close == std::string::npos) return -1;
  // After the name: state (3), ..., utime (14), stime (15).
  std::istringstream fields(text.substr(close + 1));
  std::string skip;
  // The first token after the name is field 3, so eleven skips (3 to 13) leave utime as the next
  // one read.
  for (int field = 3; field < 14; ++field) fields >> skip;
  long long utime = 0, stime = 0;
  if (!(fields >> utime >> stime)) return -1;
  static const long ticks = sysconf(_SC_CLK_TCK);
  // Multiplying before dividing keeps the fraction of a second: at 100 ticks per second, 7 ticks
  // give 70000, where dividing first would give 0.
  return (utime + stime) * 1'000'000 / ticks;
}

std::vector<pid_t> process_tree(pid_t root) {
  std::vector<pid_t> tree{root};
  std::vector<pid_t> probe;
  // The probe only decides which method works; its pids are dropped, since the walk asks for the
  // root's children again.
  if (children_from_task_lists(root, probe)) {
    // tree is both result and work list: size() is read again on each pass, so appended children
    // get visited in turn, breadth first.
    for (std::size_t i = 0; i < tree.size(); ++i) {
      std::vector<pid_t> kids;
      children_from_task_lists(tree[i], kids);
      tree.insert(tree.end(), kids.begin(), kids.end());
    }
    return tree;
  }
  // No per-task children lists: the same walk over parent links of all processes.
  const auto children_of = parent_links();
  for (std::size_t i = 0; i < tree.size(); ++i) {
    const auto [first, last] = children_of.equal_range(tree[i]);
    for (auto it = first; it != last; ++it) tree.push_back(it->second);
  }
  return tree;
}

std::vector<ProcessMemory> tree_memory(pid_t root) {
  std::vector<ProcessMemory> out;
  for (pid_t pid : process_tree(root)) out.push_back(ProcessMemory{pid, read_name(pid), read_pss_kib(pid)});
  return out;
}

long total_pss_kib(const std::vector<ProcessMemory>& tree) {
  long sum = 0;
  for (const auto& p : tree)
    if (p.pss_kib > 0) sum += p.pss_kib;
  return sum;
}

std::string describe(const std::vector<ProcessMemory>& tree) {
  std::string text;
  for (const auto& p : tree) {
    if (!text.empty()) text += ',';
    text += p.name + ":" + std::to_string(p.pss_kib);
  }
  return text;
}

}  // namespace bench
