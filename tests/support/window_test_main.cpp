// main() of the test programs that need an X display: each run gets its own Xvfb.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "xvfb.hpp"

int main(int argc, char** argv) {
  bool listing = false;
  for (int i = 1; i < argc; ++i) listing |= std::strcmp(argv[i], "--gtest_list_tests") == 0;
  testing::InitGoogleTest(&argc, argv);
  std::unique_ptr<testing_support::Xvfb> server;
  if (!listing) {
    server = std::make_unique<testing_support::Xvfb>();
    setenv("DISPLAY", server->display().c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
  }
  return RUN_ALL_TESTS();
}
