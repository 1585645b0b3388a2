// Measures the watcher and, for comparison, Debian's inotifywait on the same
// trees. Each command prints one line of key=value pairs; run.sh makes the trees,
// calls the commands and lays the lines out as a table.
//
//   watch_bench tree DIR FOLDERS            make DIR with FOLDERS folders below it
//   watch_bench setup DIR                   our watcher: time to watch DIR, memory
//   watch_bench setup-inotifywait DIR       the same for inotifywait
//   watch_bench burst DIR COUNT             COUNT files made at once in DIR, ours,
//                                           counted in the handler
//   watch_bench burst-queue DIR COUNT       the same, the handler pushing into the
//                                           queue and another thread counting
//   watch_bench burst-inotifywait DIR COUNT the same for inotifywait
//
// Times come from one steady clock in this process for both tools, so the cost
// of starting inotifywait is not counted against it: its clock starts at fork.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "watch/queue.hpp"
#include "watch/watcher.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// After the files are made, a tool that has gone quiet this long is taken to
// have lost the rest (an overflow); the wait is not part of any time shown.
constexpr auto kQuiet = 3s;

double ms_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "watch_bench: %s\n", what.c_str());
  std::exit(1);
}

// VmHWM / VmRSS of a process, in KiB.
long status_kib(pid_t pid, const char* key) {
  std::ifstream in(pid ? "/proc/" + std::to_string(pid) + "/status" : "/proc/self/status");
  const std::string prefix = std::string(key) + ":";
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(prefix, 0) == 0) return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
  }
  return -1;
}

// Watches held by the process's inotify instances, read from the kernel's side.
long watch_count(pid_t pid) {
  const std::string proc = pid ? "/proc/" + std::to_string(pid) : "/proc/self";
  long count = 0;
  DIR* fds = ::opendir((proc + "/fd").c_str());
  if (!fds) return -1;
  while (const dirent* entry = ::readdir(fds)) {
    char target[64] = {};
    const std::string link = proc + "/fd/" + entry->d_name;
    if (::readlink(link.c_str(), target, sizeof target - 1) <= 0) continue;
    if (std::strcmp(target, "anon_inode:inotify") != 0) continue;
    std::ifstream info(proc + "/fdinfo/" + entry->d_name);
    for (std::string line; std::getline(info, line);) {
      if (line.rfind("inotify wd:", 0) == 0) ++count;
    }
  }
  ::closedir(fds);
  return count;
}

// Breadth first, 32 folders per folder, each folder holding one small file so
// that a walk meets files as well.
void make_tree(const std::string& root, long folders) {
  if (::mkdir(root.c_str(), 0755) != 0 && errno != EEXIST) die("mkdir " + root);
  std::vector<std::string> level{root};
  long made = 0;
  while (made < folders) {
    std::vector<std::string> next;
    for (const std::string& parent : level) {
      for (int i = 0; i < 32 && made < folders; ++i, ++made) {
        std::string path = parent + "/d" + std::to_string(i);
        if (::mkdir(path.c_str(), 0755) != 0) die("mkdir " + path);
        const int fd = ::open((path + "/file").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) ::close(fd);
        next.push_back(std::move(path));
      }
      if (made >= folders) break;
    }
    level = std::move(next);
  }
  std::printf("folders=%ld\n", made);
}

// The burst itself: a forked process making files as fast as it can. Only
// async-signal-safe calls after fork; the parent may have threads.
pid_t start_burst(const std::string& dir, long count) {
  std::string prefix = dir + "/f";
  const pid_t pid = ::fork();
  if (pid < 0) die("fork");
  if (pid > 0) return pid;
  char path[4096];
  std::memcpy(path, prefix.data(), prefix.size());
  for (long i = 0; i < count; ++i) {
    char digits[24];
    int n = 0;
    for (long v = i; n == 0 || v > 0; v /= 10) digits[n++] = char('0' + v % 10);
    std::size_t at = prefix.size();
    while (n > 0) path[at++] = digits[--n];
    path[at] = '\0';
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) ::_exit(1);
    ::close(fd);
  }
  ::_exit(0);
}

double wait_child(pid_t pid, Clock::time_point start) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  const double ms = ms_between(start, Clock::now());
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) die("the file maker failed");
  return ms;
}

// CPU time (user + system) of this process, or of another one, in ms.
double cpu_ms_self() {
  rusage use{};
  ::getrusage(RUSAGE_SELF, &use);
  const auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
  return ms(use.ru_utime) + ms(use.ru_stime);
}
double cpu_ms_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Fields 14 and 15 (utime, stime) follow the ")" that closes the command name.
  std::size_t at = text.rfind(')');
  if (at == std::string::npos) return -1;
  std::vector<std::string> fields;
  for (std::size_t i = at + 2, j; i < text.size(); i = j + 1) {
    j = text.find(' ', i);
    if (j == std::string::npos) j = text.size();
    fields.push_back(text.substr(i, j - i));
  }
  if (fields.size() < 13) return -1;
  const double ticks = std::atof(fields[11].c_str()) + std::atof(fields[12].c_str());
  return ticks * 1000.0 / double(::sysconf(_SC_CLK_TCK));
}

void print_burst(const char* tool, long count, long events, bool overflow, double maker_ms,
                 double last_ms, double cpu_ms) {
  std::printf("tool=%s files=%ld events=%ld overflow=%s maker_ms=%.0f last_event_ms=%.0f "
              "lag_ms=%.0f rate_per_s=%.0f cpu_ms=%.0f\n",
              tool, count, events, overflow ? "yes" : "no", maker_ms, last_ms, std::max(0.0, last_ms - maker_ms),
              last_ms > 0 ? events / (last_ms / 1000.0) : 0.0, cpu_ms);
}

// ---- ours

void setup_ours(const std::string& dir) {
  auto watcher = norvane::watch::Watcher::create([](norvane::watch::Item) {});
  if (!watcher) die(watcher.error().message);
  const long hwm_before = status_kib(0, "VmHWM");
  const auto start = Clock::now();
  const auto result = (*watcher)->watch(dir);
  const double ms = ms_between(start, Clock::now());
  if (!result) die(result.error().message);
  const long watches = watch_count(0);
  const long hwm = status_kib(0, "VmHWM");
  const long rss = status_kib(0, "VmRSS");
  const auto release_start = Clock::now();
  watcher.value().reset();
  const double release_ms = ms_between(release_start, Clock::now());
  std::printf("tool=norvane watches=%ld setup_ms=%.0f hwm_kib=%ld rss_kib=%ld base_hwm_kib=%ld "
              "release_ms=%.1f\n",
              watches, ms, hwm, rss, hwm_before, release_ms);
}

// What arrived, counted on whichever thread sees the events.
struct Tally {
  std::mutex mutex;
  std::condition_variable changed;
  long want = 0;
  long events = 0;
  bool overflow = false;
  Clock::time_point last{};

  void count(const norvane::watch::Item& item) {
    if (!item.ok()) return;
    const auto kind = item.value().kind;
    std::lock_guard lock(mutex);
    if (kind == norvane::watch::Kind::Create) ++events;
    if (kind == norvane::watch::Kind::Other) overflow = true;
    last = Clock::now();
    if (events == want) changed.notify_all();
  }
};

// through_queue: the handler does what the program does with events, handing
// them to another thread through the queue, which counts them. Otherwise the
// handler counts them itself: the watcher's own cost.
void burst_ours(const std::string& dir, long count, bool through_queue) {
  Tally tally;
  tally.want = count;
  std::thread counter;
  norvane::watch::Handler handler = [&tally](norvane::watch::Item item) { tally.count(item); };
  if (through_queue) {
    auto [sender, receiver] = norvane::watch::make_queue<norvane::watch::Item>();
    counter = std::thread([&tally, receiver = std::move(receiver)]() mutable {
      while (auto item = receiver.pop()) tally.count(*item);
    });
    handler = [sender = std::move(sender)](norvane::watch::Item item) { sender.push(std::move(item)); };
  }
  auto watcher = norvane::watch::Watcher::create(std::move(handler));
  if (!watcher) die(watcher.error().message);
  if (auto result = (*watcher)->watch(dir); !result) die(result.error().message);

  const double cpu_before = cpu_ms_self();
  const auto start = Clock::now();
  const pid_t maker = start_burst(dir, count);
  const double maker_ms = wait_child(maker, start);
  {
    std::unique_lock lock(tally.mutex);
    long seen = -1;
    // Wait for all of them, or for the events to stop coming.
    while (tally.events < count && seen != tally.events) {
      seen = tally.events;
      tally.changed.wait_for(lock, kQuiet, [&] { return tally.events >= count; });
    }
  }
  const double cpu = cpu_ms_self() - cpu_before;
  watcher.value().reset();  // drops the Sender too, which ends the counter's loop
  if (counter.joinable()) counter.join();
  print_burst(through_queue ? "norvane-queue" : "norvane", count, tally.events, tally.overflow,
              maker_ms, ms_between(start, tally.last), cpu);
}

// ---- inotifywait

struct Child {
  pid_t pid = -1;
  int out = -1;  // its stdout
  int err = -1;  // its stderr
};

Child spawn_inotifywait(const std::string& dir) {
  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) die("pipe");
  const pid_t pid = ::fork();
  if (pid < 0) die("fork");
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    ::execlp("inotifywait", "inotifywait", "-m", "-r", "-e",
             "create,modify,attrib,moved_from,moved_to,q_overflow", "--format", "%e %w%f",
             dir.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  return {pid, out[0], err[0]};
}

// Reads its stderr until the line that says the watches are in place.
void await_established(const Child& child) {
  std::string text;
  char chunk[4096];
  for (;;) {
    pollfd p{child.err, POLLIN, 0};
    if (::poll(&p, 1, 600000) <= 0) die("inotifywait said nothing");
    const ssize_t n = ::read(child.err, chunk, sizeof chunk);
    if (n <= 0) die("inotifywait stopped: " + text);
    text.append(chunk, std::size_t(n));
    if (text.find("Watches established.") != std::string::npos) return;
  }
}

void stop(Child& child) {
  ::kill(child.pid, SIGTERM);
  ::waitpid(child.pid, nullptr, 0);
  ::close(child.out);
  ::close(child.err);
}

void setup_inotifywait(const std::string& dir) {
  const auto start = Clock::now();
  Child child = spawn_inotifywait(dir);
  await_established(child);
  const double ms = ms_between(start, Clock::now());
  std::printf("tool=inotifywait watches=%ld setup_ms=%.0f hwm_kib=%ld rss_kib=%ld\n",
              watch_count(child.pid), ms, status_kib(child.pid, "VmHWM"),
              status_kib(child.pid, "VmRSS"));
  stop(child);
}

void burst_inotifywait(const std::string& dir, long count) {
  Child child = spawn_inotifywait(dir);
  await_established(child);
  const double cpu_before = cpu_ms_of(child.pid);
  const auto start = Clock::now();
  const pid_t maker = start_burst(dir, count);
  long events = 0;
  bool overflow = false;
  bool maker_done = false;
  double maker_ms = 0;
  Clock::time_point last{};
  std::string partial;
  std::vector<char> chunk(1 << 16);
  while (events < count) {
    pollfd p{child.out, POLLIN, 0};
    const int ready = ::poll(&p, 1, maker_done ? int(kQuiet / 1ms) : 50);
    if (!maker_done) {
      int status;
      if (::waitpid(maker, &status, WNOHANG) == maker) {
        maker_done = true;
        maker_ms = ms_between(start, Clock::now());
      }
    }
    if (ready == 0) {
      if (maker_done && Clock::now() - last >= kQuiet) break;
      continue;
    }
    const ssize_t n = ::read(child.out, chunk.data(), chunk.size());
    if (n <= 0) break;
    last = Clock::now();
    partial.append(chunk.data(), std::size_t(n));
    std::size_t begin = 0;
    for (std::size_t nl; (nl = partial.find('\n', begin)) != std::string::npos; begin = nl + 1) {
      const std::string_view line(partial.data() + begin, nl - begin);
      if (line.rfind("CREATE", 0) == 0) ++events;
      if (line.find("Q_OVERFLOW") != std::string_view::npos) overflow = true;
    }
    partial.erase(0, begin);
  }
  if (!maker_done) maker_ms = wait_child(maker, start);
  const double cpu = cpu_ms_of(child.pid) - cpu_before;
  print_burst("inotifywait", count, events, overflow, maker_ms, ms_between(start, last), cpu);
  stop(child);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 3 && args[0] == "tree") {
    make_tree(args[1], std::atol(args[2].c_str()));
  } else if (args.size() == 2 && args[0] == "setup") {
    setup_ours(args[1]);
  } else if (args.size() == 2 && args[0] == "setup-inotifywait") {
    setup_inotifywait(args[1]);
  } else if (args.size() == 3 && (args[0] == "burst" || args[0] == "burst-queue")) {
    burst_ours(args[1], std::atol(args[2].c_str()), args[0] == "burst-queue");
  } else if (args.size() == 3 && args[0] == "burst-inotifywait") {
    burst_inotifywait(args[1], std::atol(args[2].c_str()));
  } else {
    std::fprintf(stderr,
                 "usage: watch_bench tree DIR FOLDERS | setup[-inotifywait] DIR |"
                 " burst[-queue|-inotifywait] DIR COUNT\n");
    return 2;
  }
  return 0;
}
