#pragma once
// A fresh data folder for one run, so no run reads what another one stored.
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace bench {

class TempHome {
 public:
  TempHome() {
    char tmpl[] = "/tmp/norvane-ipc-bench-XXXXXX";
    if (mkdtemp(tmpl)) path_ = tmpl;
    else std::perror("ipc: mkdtemp");
  }
  ~TempHome() { remove(); }
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::string& path() const { return path_; }
  // The programs end with _Exit, which runs no destructors: they call this first.
  void remove() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    path_.clear();
  }

 private:
  std::string path_;
};

inline int arg_or(int argc, char** argv, int index, int fallback) {
  return argc > index ? std::atoi(argv[index]) : fallback;
}

}  // namespace bench
