// Work handed to the main loop from other threads.
#include <gtest/gtest.h>

#include <thread>

#include "vellum/main_loop.hpp"

namespace {

TEST(RunOnMain, WorkFromAnotherThreadRunsOnTheLoopsThread) {
  // The main thread is not iterating now, so the context is free: the work
  // must still wait for the loop instead of running on the worker.
  std::thread::id ran_on;
  bool ran = false;
  std::thread([&] {
    vellum::run_on_main([&] {
      ran_on = std::this_thread::get_id();
      ran = true;
    });
  }).join();
  EXPECT_FALSE(ran);
  while (!ran) g_main_context_iteration(nullptr, TRUE);
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

TEST(RunOnMain, RunsAtOnceInsideTheLoop) {
  bool inner = false, outer = false;
  std::pair<bool*, bool*> flags{&inner, &outer};
  g_idle_add(
      [](gpointer data) -> gboolean {
        auto* flags = static_cast<std::pair<bool*, bool*>*>(data);
        vellum::run_on_main([flags] { *flags->first = true; });
        *flags->second = *flags->first;  // already ran: it was called directly
        return G_SOURCE_REMOVE;
      },
      &flags);
  while (!inner) g_main_context_iteration(nullptr, TRUE);
  EXPECT_TRUE(outer);
}

}  // namespace
