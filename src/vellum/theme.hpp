#pragma once

namespace vellum {

// Asks the desktop portal for the colour-scheme preference off the main
// thread and applies it to GTK when it answers. No bus or no portal: nothing
// changes, and the window never waits for it.
void follow_desktop_theme();

}  // namespace vellum
