// bench_launch PROGRAM [ARGS...]
//
// Runs PROGRAM with the moment of its exec in NORVANE_BENCH_LAUNCH_NS, so the
// program can tell how long it took from process start to any later point,
// loading its libraries included. The stamp is taken in the forked child just
// before execvp, on the clock the program reads too.
//
// The web engine's helper processes outlive the program by a little: this
// launcher becomes their parent when the program ends (child subreaper) and
// returns only once all of them are gone, so one run never overlaps the next.
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>

#include "bench_clock.hpp"
#include "proc_memory.hpp"

namespace {

constexpr std::int64_t kLeftoverGraceNs = 10'000'000'000;

int status_code(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 1;
}

// Reaps whatever the program left behind; kills it if it lingers too long.
void reap_leftovers() {
  const std::int64_t deadline = bench::monotonic_ns() + kLeftoverGraceNs;
  bool killed = false;
  for (;;) {
    const pid_t pid = waitpid(-1, nullptr, WNOHANG);
    if (pid < 0 && errno == ECHILD) return;
    if (pid > 0) continue;
    if (!killed && bench::monotonic_ns() > deadline) {
      const auto tree = bench::process_tree(getpid());
      for (std::size_t i = 1; i < tree.size(); ++i) kill(tree[i], SIGKILL);
      std::fprintf(stderr, "bench_launch: killed %zu process(es) still running after the program\n",
                   tree.size() - 1);
      killed = true;
    }
    usleep(2000);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: bench_launch PROGRAM [ARGS...]\n", stderr);
    return 2;
  }
  if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) std::perror("bench_launch: PR_SET_CHILD_SUBREAPER");
  const pid_t child = fork();
  if (child < 0) {
    std::perror("bench_launch: fork");
    return 2;
  }
  if (child == 0) {
    // Single-threaded parent, so setenv after fork is safe here.
    const std::string stamp = std::to_string(bench::monotonic_ns());
    setenv(bench::kLaunchVar, stamp.c_str(), 1);
    execvp(argv[1], argv + 1);
    std::perror("bench_launch: exec");
    _exit(127);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  reap_leftovers();
  return status_code(status);
}
