#pragma once
// Starting the real program binary and collecting how it ended.
#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

class Process {
 public:
  // env: variables to set; a value of std::nullopt removes the variable.
  Process(const std::string& binary, const std::vector<std::string>& args,
          const std::map<std::string, std::optional<std::string>>& env);
  ~Process();

  // Waits at most timeout_ms; answers whether it ended.
  bool wait(int timeout_ms);
  bool running();
  int exit_status() const { return status_; }  // -1 unless it exited normally
  const std::string& stderr_text();

 private:
  void drain(bool block);
  pid_t pid_ = -1;
  int err_fd_ = -1;
  int status_ = -1;
  bool ended_ = false;
  std::string stderr_;
};

}  // namespace testing_support
