#pragma once
// A private X server for tests that open windows: CI has no display, and a
// developer's desktop should not fill with test windows.
#include <sys/types.h>

#include <string>

namespace testing_support {

class Xvfb {
 public:
  Xvfb();  // starts Xvfb on a free display; aborts the test run if it can't
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

}  // namespace testing_support
