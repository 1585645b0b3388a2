// brotli_compress INPUT OUTPUT
// Compresses a front-end file for the embedded asset table. The window is
// held at 22 bits so any decoder, including a browser's, can read the result
// without the large-window extension.
#include <brotli/encode.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

// Ties the encoder to a unique_ptr, so every early return in compress frees it.
struct EncoderDeleter {
  void operator()(BrotliEncoderState* state) const noexcept { BrotliEncoderDestroyInstance(state); }
};
using Encoder = std::unique_ptr<BrotliEncoderState, EncoderDeleter>;

// Appends to output. On false, output may already hold part of a stream, so the caller must
// discard it.
bool compress(const std::string& input, std::string& output) {
  Encoder encoder(BrotliEncoderCreateInstance(nullptr, nullptr, nullptr));
  if (!encoder) return false;
  // Parameters only take effect before the first compression call. Quality 11 is the slowest and
  // densest setting, a cost paid once at build time.
  if (!BrotliEncoderSetParameter(encoder.get(), BROTLI_PARAM_QUALITY, 11) ||
      !BrotliEncoderSetParameter(encoder.get(), BROTLI_PARAM_LGWIN, 22) ||
      !BrotliEncoderSetParameter(encoder.get(), BROTLI_PARAM_SIZE_HINT,
                                 static_cast<std::uint32_t>(input.size())))
    return false;

  std::size_t available_in = input.size();
  const auto* next_in = reinterpret_cast<const std::uint8_t*>(input.data());
  std::vector<std::uint8_t> chunk(65536);
  // The whole input is offered at once, so each pass asks to finish. available_in and next_in
  // carry over between passes, while the output side starts afresh. Empty input still enters the
  // loop and yields a valid, short stream.
  while (!BrotliEncoderIsFinished(encoder.get())) {
    std::size_t available_out = chunk.size();
    std::uint8_t* next_out = chunk.data();
    if (!BrotliEncoderCompressStream(encoder.get(), BROTLI_OPERATION_FINISH, &available_in, &next_in,
                                     &available_out, &next_out, nullptr))
      return false;
    // available_out is the room left over: with 65000 remaining, 65536 - 65000 = 536 bytes are
    // appended.
    output.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - available_out);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: " << argv[0] << " INPUT OUTPUT\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << argv[0] << ": cannot read " << argv[1] << '\n';
    return 1;
  }
  // Stream-buffer iterators copy the bytes unchanged, where formatted reading would skip
  // whitespace.
  const std::string input{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};

  std::string output;
  if (!compress(input, output)) {
    std::cerr << argv[0] << ": compression of " << argv[1] << " failed\n";
    return 1;
  }

  // Opened only after compression succeeded, so an earlier failure leaves an existing output file
  // as it was.
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out.write(output.data(), static_cast<std::streamsize>(output.size()));
  // Closing flushes the last bytes, so a full disk may only show up here; the check has to come
  // afterwards.
  out.close();
  if (!out) {
    std::cerr << argv[0] << ": cannot write " << argv[2] << '\n';
    std::remove(argv[2]);  // a partial file would look up to date to the build
    return 1;
  }
  return 0;
}
