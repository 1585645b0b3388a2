/*
 * Checks the page and the icon built into the shell against files on disk, and the lookup rules of
 * the asset table on small tables made here. The file paths come in as NORVANE_PAGE_FILE and
 * NORVANE_ICON_FILE. The embedded page is compared twice, once as the table serves it and once by
 * decoding the stored stream directly. The table tests compress short texts at run time, so they
 * need no files. The last test reads only the page source.
 */
#include <brotli/decode.h>
#include <brotli/encode.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "shell/embedded.hpp"
#include "vellum/assets.hpp"

namespace {

std::string read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Read on the first call and then shared by the tests. A file that cannot be opened gives an empty
// text, not an error.
const std::string& page_file() {
  static const std::string text = read_file(NORVANE_PAGE_FILE);
  return text;
}

// Window size announced in a Brotli stream header (RFC 7932, 9.1); 0 for the
// large-window extension, which ordinary decoders reject.
int window_bits(std::span<const std::uint8_t> stream) {
  // Reads the first byte unchecked, so the stream must not be empty. A byte of 0x0b is odd and its
  // next three bits are 5, which gives 17 + 5 = 22.
  const unsigned b = stream[0];
  if ((b & 1) == 0) return 16;
  if (const unsigned n = (b >> 1) & 7; n != 0) return 17 + static_cast<int>(n);
  // Reached when those three bits are zero. Here 0x21 gives m = 2 and a window of 10, the smallest
  // there is, and 0x11 gives m = 1 and so 0.
  const unsigned m = (b >> 4) & 7;
  if (m == 1) return 0;
  return m == 0 ? 17 : 8 + static_cast<int>(m);
}

// Owns the compressed bytes a synthetic table points at.
struct Compressed {
  // Growing the outer vector moves the inner ones, which keep their heap buffers, so views handed
  // out earlier stay valid.
  std::vector<std::vector<std::uint8_t>> blobs;
  vellum::AssetTable::Bytes add(std::string_view text) {
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()));
    // Goes in as the room available and comes back as the bytes written, which the resize below
    // trims to.
    std::size_t size = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT,
                                      text.size(), reinterpret_cast<const std::uint8_t*>(text.data()),
                                      &size, out.data()));
    out.resize(size);
    // The view is taken from the stored vector, not from the local one that was moved away.
    return blobs.emplace_back(std::move(out));
  }
};

TEST(EmbeddedPage, EveryPathServesTheLauncherPage) {
  const vellum::AssetTable table = norvane::shell::embedded_assets();
  // An unreadable page file would otherwise be compared as an empty page.
  ASSERT_FALSE(page_file().empty());
  // Empty, unknown, wrongly cased and badly escaped paths must all end at the page; %69 is the
  // letter i.
  for (const char* path : {"", "/", "/index.html", "/index", "index.html/", "/%69ndex.html",
                           "/anything/deep/path", "/INDEX.HTML", "/%zz"}) {
    SCOPED_TRACE(path);
    const std::optional<std::string> body = table.serve(path);
    ASSERT_TRUE(body.has_value());
    EXPECT_EQ(*body, page_file());
  }
  EXPECT_EQ(vellum::kAssetContentType, "text/html");
}

TEST(EmbeddedPage, TableHoldsOneBrotliEntryAndNoHashes) {
  const vellum::AssetTable table = norvane::shell::embedded_assets();
  EXPECT_EQ(table.list(), std::vector<std::string_view>{"/index.html"});
  // find takes the key exactly, while serve answers this same path with the page in the test
  // above.
  EXPECT_FALSE(table.find("/INDEX.HTML"));
  EXPECT_TRUE(table.csp_hashes("/index.html").empty());

  const auto stream = table.find("/index.html");
  ASSERT_TRUE(stream && !stream->empty());
  const int wbits = window_bits(*stream);
  // Also refuses the 0 that window_bits gives for a large-window stream.
  EXPECT_GE(wbits, 10);
  EXPECT_LE(wbits, 22);
  EXPECT_LT(stream->size(), page_file().size());

  // Decoded here with the one-shot API, independent of the table's decoder.
  std::string decoded(page_file().size(), '\0');
  // Capacity on the way in, decoded length on the way out. A text longer than the file does not
  // fit and fails the decode; a shorter one is caught by the size check.
  std::size_t size = decoded.size();
  ASSERT_EQ(BrotliDecoderDecompress(stream->size(), stream->data(), &size,
                                    reinterpret_cast<std::uint8_t*>(decoded.data())),
            BROTLI_DECODER_RESULT_SUCCESS);
  EXPECT_EQ(size, page_file().size());
  EXPECT_EQ(decoded, page_file());
}

TEST(AssetTable, CandidatesAreTriedInOrder) {
  // Declared before the table and so destroyed after it, because the entries point into these
  // bytes.
  Compressed data;
  vellum::AssetTable::Map map;
  // Each body is its own key, so the served text tells which entry was chosen.
  for (const char* key : {"/index.html", "/about", "/about.html", "/docs.html", "/guide/index.html",
                          "/a b", "/Deep/x.html"})
    map.emplace(key, data.add(key));
  const vellum::AssetTable table(std::move(map));

  // "/about" has both an exact key and an .html one, and the exact key wins. "/deep/x" differs
  // from "/Deep/x.html" only in case and falls back to the index, as do paths with a cut-off
  // escape.
  const struct {
    const char* request;
    const char* served_key;
  } cases[] = {
      {"", "/index.html"},          {"/about", "/about"},
      {"/docs", "/docs.html"},      {"/guide", "/guide/index.html"},
      {"/guide/", "/guide/index.html"}, {"/a%20b", "/a b"},
      {"/Deep/x", "/Deep/x.html"},  {"/deep/x", "/index.html"},
      {"/docs%", "/index.html"},    {"/%4", "/index.html"},
      {"//", "/index.html"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    EXPECT_EQ(table.serve(c.request), std::optional<std::string>(c.served_key));
  }
}

TEST(AssetTable, MissingEntryOrCorruptStreamServesNothing) {
  // With no entries there is no index to fall back to either.
  EXPECT_FALSE(vellum::AssetTable().serve("/"));

  static const std::uint8_t garbage[] = {0xff, 0xff, 0xff, 0xff, 0x00, 0x13};
  Compressed data;
  const auto good = data.add("page");
  // The second stream lacks its last byte and must not be served in part. Both are stored under
  // the key that "/" leads to, so the lookup succeeds and the decoding is what fails.
  for (const vellum::AssetTable::Bytes bytes :
       {vellum::AssetTable::Bytes(garbage), good.first(good.size() - 1)}) {
    vellum::AssetTable::Map map;
    map.emplace("/index.html", bytes);
    EXPECT_FALSE(vellum::AssetTable(std::move(map)).serve("/"));
  }
}

TEST(AssetTable, CspHashesAreGlobalThenPerPage) {
  // The table has no assets at all; hashes are looked up apart from them.
  const vellum::AssetTable table({}, {"'sha256-g'"}, {{"/index.html", {"'sha256-p'"}}});
  EXPECT_EQ(table.csp_hashes("/index.html"), (vellum::AssetTable::Hashes{"'sha256-g'", "'sha256-p'"}));
  EXPECT_EQ(table.csp_hashes("/other.html"), vellum::AssetTable::Hashes{"'sha256-g'"});
}

TEST(WindowIcon, RgbaBlockMatchesTheIconFile) {
  const auto rgba = norvane::shell::icon_rgba();
  ASSERT_EQ(rgba.size(), 1'048'576u);
  EXPECT_EQ(static_cast<std::size_t>(norvane::shell::kIconWidth) * norvane::shell::kIconHeight * 4,
            rgba.size());
  const std::uint8_t* px = rgba.data();
  // Compares each byte with the same channel of the first pixel, so a block of one colour fails.
  // The lambda takes a reference because the index comes from the address of v.
  EXPECT_TRUE(std::any_of(px, px + rgba.size(), [&](const std::uint8_t& v) {
    return v != px[(&v - px) % 4];
  }));

  GError* error = nullptr;
  std::unique_ptr<GdkPixbuf, decltype(&g_object_unref)> pixbuf(
      gdk_pixbuf_new_from_file(NORVANE_ICON_FILE, &error), &g_object_unref);
  ASSERT_TRUE(pixbuf) << (error ? error->message : "");
  // Rows in the pixbuf may be padded, so each is found by the stride and only its 2048 bytes, 512
  // pixels of four, are compared.
  const int stride = gdk_pixbuf_get_rowstride(pixbuf.get());
  const guint8* rows = gdk_pixbuf_read_pixels(pixbuf.get());
  for (int y = 0; y < norvane::shell::kIconHeight; ++y)
    ASSERT_TRUE(std::equal(px + y * 2048, px + (y + 1) * 2048, rows + y * stride)) << "row " << y;
}

TEST(LauncherPage, CarriesItsTextsAndStylesInOrder) {
  const std::string& page = page_file();
  for (const char* text :
       {"<!DOCTYPE html>", "<html lang=\"en\">", "<meta charset=\"UTF-8\">",
        "content=\"width=device-width, initial-scale=1.0\"", "<title>Norvane Drive</title>",
        "<h1>NORVANE DRIVE</h1>", "<p>Connect to your Norvane Drive server (local or production).</p>",
        "<input id=\"url\" type=\"url\" value=\"http://localhost:3010\">",
        "<button onclick=\"launch()\">Open Keystead Vault</button>", "\"norvane_drive_url\"",
        "\"http://localhost:3010\"", "location.replace(", "function launch()", ".trim()"}) {
    EXPECT_NE(page.find(text), std::string::npos) << text;
  }
  EXPECT_EQ(page.find("<form"), std::string::npos);

  // Each search starts at the previous hit, which is what checks the order. If "<style>" is
  // missing, the position is npos and the first selector fails.
  std::size_t at = page.find("<style>");
  for (const char* selector : {"body {", ".card {", "h1 {", "p {", "input {", "button {"}) {
    at = page.find(selector, at);
    ASSERT_NE(at, std::string::npos) << selector;
  }
  EXPECT_LT(at, page.find("</style>"));
  EXPECT_TRUE(std::all_of(page.begin(), page.end(),
                          [](char c) { return c > 0 && c != '\r'; }));  // ASCII, LF ends
  EXPECT_EQ(page.back(), '\n');
}

}  // namespace
