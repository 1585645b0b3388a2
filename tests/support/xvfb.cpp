/*
 * Starts Xvfb as a child process, reads the display number it chose from a pipe, and stops the
 * child again on destruction.
 */
#include "xvfb.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace testing_support {

Xvfb::Xvfb() {
  int fds[2];
  // Both ends close on exec; the child's dup below doesn't inherit that flag, so just this one
  // descriptor reaches Xvfb.
  if (pipe2(fds, O_CLOEXEC) != 0) std::abort();
  pid_ = fork();
  if (pid_ == 0) {
    // Xvfb writes the display number it picked to this descriptor once it accepts clients.
    int fd = dup(fds[1]);
    const std::string fd_text = std::to_string(fd);
    int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, STDOUT_FILENO);
    dup2(devnull, STDERR_FILENO);
    execlp("Xvfb", "Xvfb", "-displayfd", fd_text.c_str(), "-nolisten", "tcp", "-screen", "0",
           "1920x1200x24", static_cast<char*>(nullptr));
    // Reached only if exec failed; _exit skips the exit handlers and buffered output copied from
    // the test process.
    _exit(127);
  }
  // With the parent's write end closed, a child that dies early gives end of file instead of a 20
  // second wait.
  close(fds[1]);
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  char c;
  while (poll(&p, 1, 20000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
  close(fds[0]);
  if (number.empty()) {
    std::fprintf(stderr, "tests: could not start Xvfb\n");
    std::abort();
  }
  display_ = ":" + number;
}

Xvfb::~Xvfb() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

}  // namespace testing_support
