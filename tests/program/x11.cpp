/*
 * Finds windows by title in the X server's window tree, then reads a found window's size, hints
 * and icons or sends it a close request. All queries go through the one connection opened by the
 * constructor, which is null if opening failed, so callers check get() before using anything else.
 * Buffers that Xlib allocates are handed at once to a unique_ptr that frees them with XFree. X
 * errors are ignored, so a window that vanishes in between shows up as an empty or zeroed result.
 */
#include "x11.hpp"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <memory>

namespace testing_support {
namespace {

// unique_ptr skips its deleter for a null pointer, so XFree is never called on null through it.
struct XFreeDeleter {
  void operator()(void* p) const { XFree(p); }
};

// Adds every descendant of w, each parent before its own children; w itself is not added.
void collect(Display* d, Window w, std::vector<Window>& out) {
  Window root, parent, *children = nullptr;
  unsigned int n = 0;
  // Zero means the query failed, for example because the window has gone; its subtree is then
  // skipped and the walk goes on.
  if (!XQueryTree(d, w, &root, &parent, &children, &n)) return;
  std::unique_ptr<Window, XFreeDeleter> owned(children);
  for (unsigned int i = 0; i < n; ++i) {
    out.push_back(children[i]);
    collect(d, children[i], out);
  }
}

}  // namespace

// The error handler is process-wide and outlives this object. Xlib's default handler would end the
// test process on such an error.
X11Display::X11Display(const std::string& name) : display_(XOpenDisplay(name.c_str())) {
  // Windows come and go while we walk the tree; a vanished one is no error here.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
}
X11Display::~X11Display() {
  if (display_) XCloseDisplay(display_);
}

// The length 1024 counts 32-bit units, so up to 4096 bytes of title are read. A missing property,
// or one of another type, gives an empty string.
std::string X11Display::title_of(Window w) const {
  Atom net_wm_name = XInternAtom(display_, "_NET_WM_NAME", False);
  Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
  Atom type;
  int format;
  unsigned long items, after;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display_, w, net_wm_name, 0, 1024, False, utf8, &type, &format, &items, &after, &data) !=
          Success ||
      !data)
    return {};
  std::unique_ptr<unsigned char, XFreeDeleter> owned(data);
  return std::string(reinterpret_cast<char*>(data), items);
}

std::vector<Window> X11Display::windows_titled(const std::string& title) const {
  std::vector<Window> all, found;
  collect(display_, DefaultRootWindow(display_), all);
  for (Window w : all)
    if (title_of(w) == title) found.push_back(w);
  return found;
}

void X11Display::send_delete(Window w) const {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = w;
  event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
  // Format 32 says that the payload is in data.l, as filled in below.
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the server delivers the event to the client that created the window.
  XSendEvent(display_, w, False, NoEventMask, &event);
  // No reply is awaited here, so without the flush the request could stay in Xlib's output buffer
  // while the test waits for the program to end.
  XFlush(display_);
}

XSizeHints X11Display::size_hints(Window w) const {
  // Zeroed first: for a window without the property, flags stays 0 and each flag test on the
  // result is false.
  XSizeHints hints{};
  long supplied = 0;
  XGetWMNormalHints(display_, w, &hints, &supplied);
  return hints;
}

void X11Display::size_of(Window w, int* width, int* height) const {
  XWindowAttributes attrs{};
  XGetWindowAttributes(display_, w, &attrs);
  *width = attrs.width;
  *height = attrs.height;
}

std::vector<std::pair<long, long>> X11Display::icon_sizes(Window w) const {
  Atom net_wm_icon = XInternAtom(display_, "_NET_WM_ICON", False);
  Atom type;
  int format;
  unsigned long items, after;
  unsigned char* data = nullptr;
  std::vector<std::pair<long, long>> sizes;
  if (std::unique_ptr<XWMHints, XFreeDeleter> hints(XGetWMHints(display_, w)); hints && (hints->flags & IconPixmapHint)) {
    Window root;
    int x, y;
    unsigned int width, height, border, depth;
    if (XGetGeometry(display_, hints->icon_pixmap, &root, &x, &y, &width, &height, &border, &depth))
      sizes.emplace_back(width, height);
  }
  // The limit is again in 32-bit units: 1 << 22 of them are 16 MiB, while a 512x512 image takes 2
  // + 262144.
  if (XGetWindowProperty(display_, w, net_wm_icon, 0, 1 << 22, False, XA_CARDINAL, &type, &format, &items, &after,
                         &data) != Success ||
      !data)
    return sizes;
  std::unique_ptr<unsigned char, XFreeDeleter> owned(data);
  // Xlib returns format 32 data as an array of long, which is 8 bytes wide on 64-bit Linux, so the
  // values must not be read as 32-bit integers.
  const long* values = reinterpret_cast<const long*>(data);
  // The property is a row of images, each a width, a height and then width * height pixels. A
  // 16x16 image at index 0 puts the next width at 2 + 256 = 258. The condition makes sure both
  // size words are present before they are read.
  for (unsigned long i = 0; i + 2 <= items;) {
    const long width = values[i], height = values[i + 1];
    sizes.emplace_back(width, height);
    i += 2 + static_cast<unsigned long>(width * height);
  }
  return sizes;
}

}  // namespace testing_support
