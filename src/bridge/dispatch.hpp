#pragma once
#include "vellum/command.hpp"

namespace norvane::bridge {

// The program's only command handler. Routes by exact name to a command,
// which has answered by the time this returns, and answers true; any other
// name is declined (false) and the request is dropped unanswered, so our
// layer can refuse it as not found. Holds no state.
bool dispatch_command(vellum::CommandRequest request) noexcept;

}  // namespace norvane::bridge
