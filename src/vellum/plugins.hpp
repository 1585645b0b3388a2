#pragma once
// Our layer's own plugins, reached by "plugin:<name>|<command>" calls that
// the permission check admitted.
#include <webkit2/webkit2.h>

#include <string>

#include "vellum/command.hpp"

namespace vellum {

struct IpcEnv;

struct PluginCall {
  const IpcEnv& env;
  WebKitWebView* view;
  std::string plugin;
  std::string command;
  Payload args;
  Reply reply;
};

void run_plugin(PluginCall call);

}  // namespace vellum
