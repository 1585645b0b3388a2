#pragma once
// Entry point of our layer: a program creates a Builder, sets its command
// handler and hands it its application context.
#include <memory>
#include <string>

#include "util/result.hpp"
#include "vellum/command.hpp"
#include "vellum/context.hpp"

namespace vellum {

class App;

class Builder {
 public:
  // Draws the bridge key of this process; a failing random source is fatal.
  Builder();

  // Replaces the handler of the program's own commands. The default declines all.
  void set_command_handler(CommandHandler handler);

  // Builds the application and runs it: returns only a build error. Otherwise
  // the process ends from inside the main loop, with status 0 once the last
  // window is gone, or 101 when GTK or a start-up window cannot be set up.
  norvane::Error build_and_run(AppContext context);

  // Builds without opening windows or running the loop (tests, embedders).
  norvane::Result<std::unique_ptr<App>> build(AppContext context);

  const std::string& bridge_key() const { return key_; }

 private:
  std::string key_;
  std::string script_;
  CommandHandler handler_;
};

}  // namespace vellum
