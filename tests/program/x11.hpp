#pragma once
// Looking at the program's windows the way a window manager would.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <string>
#include <vector>

namespace testing_support {

class X11Display {
 public:
  explicit X11Display(const std::string& name);
  ~X11Display();
  Display* get() const { return display_; }

  // Top-level windows whose _NET_WM_NAME is exactly title.
  std::vector<Window> windows_titled(const std::string& title) const;
  std::string title_of(Window w) const;
  // The window manager's close request.
  void send_delete(Window w) const;
  XSizeHints size_hints(Window w) const;
  void size_of(Window w, int* width, int* height) const;
  // Sizes of the images in _NET_WM_ICON and, without a window manager that
  // asks for that, of the icon pixmap in WM_HINTS.
  std::vector<std::pair<long, long>> icon_sizes(Window w) const;

 private:
  Display* display_ = nullptr;
};

}  // namespace testing_support
