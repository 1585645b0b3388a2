// icon_rgba INPUT.png OUTPUT
// Turns the application icon into the raw pixel block the window icon points
// at: 512 x 512, rows top to bottom, R G B A, no padding. Doing it at build
// time keeps image decoding out of start-up.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>

namespace {

constexpr int kSize = 512;

struct GObjectDeleter {
  void operator()(gpointer object) const noexcept { g_object_unref(object); }
};
struct GErrorDeleter {
  void operator()(GError* error) const noexcept { g_error_free(error); }
};
using Pixbuf = std::unique_ptr<GdkPixbuf, GObjectDeleter>;
using Error = std::unique_ptr<GError, GErrorDeleter>;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: " << argv[0] << " INPUT.png OUTPUT\n";
    return 2;
  }

  GError* raw_error = nullptr;
  Pixbuf pixbuf(gdk_pixbuf_new_from_file(argv[1], &raw_error));
  Error error(raw_error);
  if (!pixbuf) {
    std::cerr << argv[0] << ": " << argv[1] << ": " << (error ? error->message : "cannot load") << '\n';
    return 1;
  }

  const int width = gdk_pixbuf_get_width(pixbuf.get());
  const int height = gdk_pixbuf_get_height(pixbuf.get());
  if (width != kSize || height != kSize) {
    std::cerr << argv[0] << ": " << argv[1] << " is " << width << "x" << height << ", expected "
              << kSize << "x" << kSize << '\n';
    return 1;
  }
  // The window icon is declared RGBA; an opaque icon would need a made-up
  // alpha channel, and that is a decision for the artwork, not the build.
  if (!gdk_pixbuf_get_has_alpha(pixbuf.get()) || gdk_pixbuf_get_n_channels(pixbuf.get()) != 4 ||
      gdk_pixbuf_get_bits_per_sample(pixbuf.get()) != 8 ||
      gdk_pixbuf_get_colorspace(pixbuf.get()) != GDK_COLORSPACE_RGB) {
    std::cerr << argv[0] << ": " << argv[1] << " is not 8-bit RGBA with an alpha channel\n";
    return 1;
  }

  const int stride = gdk_pixbuf_get_rowstride(pixbuf.get());
  const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf.get());
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  // Row by row: the pixbuf's rows may be padded beyond width * 4.
  for (int y = 0; y < height; ++y)
    out.write(reinterpret_cast<const char*>(pixels + static_cast<std::size_t>(y) * stride),
              static_cast<std::streamsize>(width) * 4);
  out.close();
  if (!out) {
    std::cerr << argv[0] << ": cannot write " << argv[2] << '\n';
    std::remove(argv[2]);
    return 1;
  }
  return 0;
}
