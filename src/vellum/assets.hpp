#pragma once
// The front-end files a program carries, and how the application origin
// answers a request from them. Free of GTK types: the URI-scheme handler is
// the only caller that knows about WebKit.
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vellum {

// Every embedded file is a page, so the origin never has to sniff a type.
inline constexpr std::string_view kAssetContentType = "text/html";

class AssetTable {
 public:
  // Stored bytes are a Brotli stream living in the program image; the table
  // only points at them, so copying a table never copies a file.
  using Bytes = std::span<const std::uint8_t>;
  using Map = std::map<std::string, Bytes, std::less<>>;
  using Hashes = std::vector<std::string>;
  using PageHashes = std::map<std::string, Hashes, std::less<>>;

  AssetTable() = default;
  explicit AssetTable(Map assets, Hashes global_csp_hashes = {},
                      PageHashes page_csp_hashes = {});

  // Embedded files need no preparation; kept so the layer has one place to
  // hook a table that does (for example one read from disk in development).
  void setup() const noexcept {}

  // Exact, case-sensitive match on a key such as "/index.html".
  std::optional<Bytes> find(std::string_view key) const;
  std::vector<std::string_view> list() const;

  // Hashes for a page's content-security policy: the global ones, then the
  // page's own.
  Hashes csp_hashes(std::string_view page) const;

  // What the application origin answers for a request path (no query or
  // fragment): the decompressed file, or nothing if no candidate is stored or
  // the stored stream is corrupt.
  std::optional<std::string> serve(std::string_view request_path) const;

 private:
  Map assets_;
  Hashes global_csp_hashes_;
  PageHashes page_csp_hashes_;
};

}  // namespace vellum
