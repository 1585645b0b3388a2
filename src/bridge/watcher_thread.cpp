#include "bridge/watcher_thread.hpp"

#include <pthread.h>

#include <exception>
#include <memory>
#include <string_view>
#include <utility>

#include "bridge/sync_folder_watcher.hpp"
#include "util/os_error.hpp"

namespace norvane::bridge {
namespace {

struct WatcherJob {
  std::string folder_path;
  vellum::AppHandle app;
  vellum::Reply reply;
};

void* run_watcher(void* raw) noexcept {
  std::unique_ptr<WatcherJob> job(static_cast<WatcherJob*>(raw));
  // An exception leaving a thread would end the process; the page hears of
  // it instead, unless it has its answer already.
  const vellum::Reply reply = job->reply;
  try {
    sync_folder_watcher(std::move(job->folder_path), std::move(job->app), std::move(job->reply));
  } catch (const std::exception& e) {
    reply.reject(e.what());
  } catch (...) {
    reply.reject("sync folder watcher failed");
  }
  return nullptr;
}

class ThreadAttributes {
 public:
  ThreadAttributes() : error_(pthread_attr_init(&attr_)) {}
  ~ThreadAttributes() {
    if (error_ == 0) pthread_attr_destroy(&attr_);
  }
  ThreadAttributes(const ThreadAttributes&) = delete;
  ThreadAttributes& operator=(const ThreadAttributes&) = delete;

  // 0 or the error number of the first failing step.
  int detached_with_stack(std::size_t bytes) {
    if (error_ != 0) return error_;
    if (int err = pthread_attr_setstacksize(&attr_, bytes)) return err;
    // Detached from birth: nobody joins a watcher, and no moment exists in
    // which it could be left joinable.
    return pthread_attr_setdetachstate(&attr_, PTHREAD_CREATE_DETACHED);
  }
  const pthread_attr_t* get() const { return &attr_; }

 private:
  pthread_attr_t attr_{};
  int error_;
};

}  // namespace

Result<void> start_watcher_thread(std::string folder_path, vellum::AppHandle app,
                                  vellum::Reply reply) {
  ThreadAttributes attributes;
  if (int err = attributes.detached_with_stack(kWatcherStackBytes))
    return Error{os_error_text(err)};
  auto job = std::make_unique<WatcherJob>(
      WatcherJob{std::move(folder_path), std::move(app), std::move(reply)});
  pthread_t thread;
  if (int err = pthread_create(&thread, attributes.get(), run_watcher, job.get()))
    return Error{os_error_text(err)};
  job.release();  // the thread owns it now
  return {};
}

}  // namespace norvane::bridge
