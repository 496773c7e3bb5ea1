#pragma once
// The compressing side of brotli_decode(), for the build step that makes the table and for tests
// that make tables of their own. Header-only: the program itself never links the encoder.
#include <brotli/encode.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace quorvel {

// Empty when the encoder refuses (a compressed stream is never empty).
inline std::vector<std::uint8_t> brotli_encode(std::string_view plain, int quality = BROTLI_MAX_QUALITY) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(plain.size()) + 64);
  std::size_t n = out.size();
  if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, plain.size(),
                             reinterpret_cast<const std::uint8_t*>(plain.data()), &n, out.data()))
    return {};
  out.resize(n);
  return out;
}

}  // namespace quorvel
