/*
 * Starts the program: run registers the command handler, has the context built on a separate
 * thread with a fixed stack size, and passes it to the web view builder. A failed thread start, an
 * empty context or a return from the builder ends the process, as does a standard exception that
 * reaches main.
 */
#include "shell/run.hpp"

#include <pthread.h>
#include <string.h>

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "bridge/dispatch.hpp"
#include "shell/context.hpp"
#include "shell/embedded.hpp"
#include "util/fatal.hpp"
#include "vellum/builder.hpp"

namespace norvane::shell {
namespace {

// Lives on inner's stack and is shared with the thread by pointer, without a lock. The thread
// writes result, and inner reads it only after the join.
struct ConfigWork {
  vellum::AssetTable assets;
  ContextBuilder build;
  std::optional<vellum::AppContext> result;
};

void* config_thread_main(void* arg) {
  auto* work = static_cast<ConfigWork*>(arg);
  // Set before the build so that a failure report carries this name; its 15 characters are the
  // most Linux accepts.
  pthread_setname_np(pthread_self(), kConfigThreadName);
  // A caught exception leaves result empty, so inner treats it like a builder that returned
  // nothing.
  try {
    work->result = work->build(std::move(work->assets));
  } catch (const std::exception& e) {
    write_failure_report(e.what());
  }
  return nullptr;
}

std::string system_error_debug(int err) {
  const char* name = strerrorname_np(err);
  const char* desc = strerrordesc_np(err);
  return "Os { code: " + std::to_string(err) + ", kind: " + (name ? name : "Unknown") +
         ", message: \"" + (desc ? desc : "Unknown error") + "\" }";
}

}  // namespace

vellum::AppContext inner(vellum::AssetTable assets, ContextBuilder build) {
  ConfigWork work{std::move(assets), build, std::nullopt};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kConfigThreadStack);
  pthread_t thread;
  const int err = pthread_create(&thread, &attr, config_thread_main, &work);
  pthread_attr_destroy(&attr);
  if (err != 0) fatal_stop("unable to create thread with 8MiB stack: " + system_error_debug(err));
  pthread_join(thread, nullptr);
  if (!work.result) fatal_exit("the generated application context failed during its creation");
  return std::move(*work.result);
}

void run() {
  vellum::Builder builder;
  builder.set_command_handler(bridge::dispatch_command);
  vellum::AssetTable assets = embedded_assets();
  vellum::AppContext context = inner(std::move(assets), build_context);
  const Error error = builder.build_and_run(std::move(context));
  fatal_stop("error while running Norvane Drive Desktop: Error { message: \"" + error.message + "\" }");
}

void main() {
  try {
    run();
  } catch (const std::exception& e) {
    fatal_stop(e.what());
  }
}

}  // namespace norvane::shell
