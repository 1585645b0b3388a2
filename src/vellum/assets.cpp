#include "vellum/assets.hpp"

#include <brotli/decode.h>

#include <array>
#include <memory>
#include <utility>

namespace vellum {
namespace {

struct DecoderDeleter {
  void operator()(BrotliDecoderState* state) const noexcept { BrotliDecoderDestroyInstance(state); }
};

// Streaming rather than one-shot: the decoded size is not stored anywhere,
// and guessing a buffer would either waste memory or need retries.
std::optional<std::string> brotli_decode(AssetTable::Bytes stream) {
  std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) return std::nullopt;

  std::string out;
  std::array<std::uint8_t, 16384> chunk;
  std::size_t available_in = stream.size();
  const std::uint8_t* next_in = stream.data();
  for (;;) {
    std::size_t available_out = chunk.size();
    std::uint8_t* next_out = chunk.data();
    const BrotliDecoderResult result = BrotliDecoderDecompressStream(
        decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - available_out);
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // Bytes after the end of the stream mean the table holds something
        // other than what the build compressed.
        if (available_in != 0) return std::nullopt;
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        continue;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:  // truncated: all input was given
      case BROTLI_DECODER_RESULT_ERROR:
        return std::nullopt;
    }
  }
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A broken escape cannot name any stored file, so the caller treats it as a
// miss rather than guessing what was meant.
std::optional<std::string> percent_decode(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '%') {
      out.push_back(in[i]);
      continue;
    }
    if (i + 2 >= in.size()) return std::nullopt;
    const int hi = hex_value(in[i + 1]);
    const int lo = hex_value(in[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return out;
}

}  // namespace

AssetTable::AssetTable(Map assets, Hashes global_csp_hashes, PageHashes page_csp_hashes)
    : assets_(std::move(assets)),
      global_csp_hashes_(std::move(global_csp_hashes)),
      page_csp_hashes_(std::move(page_csp_hashes)) {}

std::optional<AssetTable::Bytes> AssetTable::find(std::string_view key) const {
  const auto it = assets_.find(key);
  if (it == assets_.end()) return std::nullopt;
  return it->second;
}

std::vector<std::string_view> AssetTable::list() const {
  std::vector<std::string_view> keys;
  keys.reserve(assets_.size());
  for (const auto& [key, bytes] : assets_) keys.emplace_back(key);
  return keys;
}

AssetTable::Hashes AssetTable::csp_hashes(std::string_view page) const {
  Hashes hashes = global_csp_hashes_;
  if (const auto it = page_csp_hashes_.find(page); it != page_csp_hashes_.end())
    hashes.insert(hashes.end(), it->second.begin(), it->second.end());
  return hashes;
}

std::optional<std::string> AssetTable::serve(std::string_view request_path) const {
  std::string_view raw = request_path;
  if (raw.ends_with('/')) raw.remove_suffix(1);

  std::optional<Bytes> hit;
  if (std::optional<std::string> decoded = percent_decode(raw)) {
    std::string_view path = *decoded;
    if (path.starts_with('/')) path.remove_prefix(1);
    const std::string base = "/" + std::string(path.empty() ? std::string_view("index.html") : path);
    for (const std::string& key : {base, base + ".html", base + "/index.html"}) {
      if ((hit = find(key))) break;
    }
  }
  // Everything else falls back to the entry page, so a client-side router
  // (or a bare word typed as an address) still lands somewhere.
  if (!hit) hit = find("/index.html");
  if (!hit) return std::nullopt;
  return brotli_decode(*hit);
}

}  // namespace vellum
