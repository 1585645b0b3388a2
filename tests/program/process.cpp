/*
 * Starts a program with its standard error on a pipe and lets a test watch it run, end and report.
 * Output gathers in one string each time the pipe is drained. The child's end is noticed by
 * polling, and the first poll that sees it stores the exit status.
 */
#include "process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>

extern char** environ;

namespace testing_support {

Process::Process(const std::string& binary, const std::vector<std::string>& args,
                 const std::map<std::string, std::optional<std::string>>& env) {
  int fds[2];
  // Both ends close in the child at exec; the copy made by dup2 stays open.
  if (pipe2(fds, O_CLOEXEC) != 0) std::abort();
  pid_ = fork();
  if (pid_ == 0) {
    for (const auto& [name, value] : env) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
    dup2(fds[1], STDERR_FILENO);
    int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, STDIN_FILENO);
    dup2(devnull, STDOUT_FILENO);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(binary.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execve(binary.c_str(), argv.data(), environ);
    // Reached only if execve failed. _exit skips the exit handlers and buffers copied from the
    // parent.
    _exit(127);
  }
  // With this end left open, the parent would never see end of file.
  close(fds[1]);
  err_fd_ = fds[0];
  fcntl(err_fd_, F_SETFL, O_NONBLOCK);
}

Process::~Process() {
  // Once reaped, the pid may belong to another process, so it must not be signalled.
  if (!ended_ && pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (err_fd_ >= 0) close(err_fd_);
}

void Process::drain(bool block) {
  char buf[4096];
  for (;;) {
    pollfd p{err_fd_, POLLIN, 0};
    if (poll(&p, 1, block ? 1000 : 0) <= 0) return;
    const ssize_t n = read(err_fd_, buf, sizeof buf);
    if (n <= 0) return;
    stderr_.append(buf, static_cast<std::size_t>(n));
  }
}

bool Process::running() {
  if (ended_) return false;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    ended_ = true;
    // A child ended by a signal is stored as -1.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return false;
  }
  return true;
}

bool Process::wait(int timeout_ms) {
  timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  while (running()) {
    // Emptying the pipe keeps a talkative child from blocking on a full one.
    drain(false);
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // From 1.9 s to 3.1 s this is 2000 - 800 = 1200 ms.
    const long elapsed = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
    if (elapsed > timeout_ms) return false;
    pollfd p{err_fd_, POLLIN, 0};
    poll(&p, 1, 20);  // wake on output, or soon to look at the child again
  }
  // Collects what the child wrote just before it ended.
  drain(true);
  return true;
}

const std::string& Process::stderr_text() {
  drain(false);
  return stderr_;
}

}  // namespace testing_support
