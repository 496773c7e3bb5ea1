/*
 * Decompresses a whole stream in one call into a buffer of the recorded size; a corrupt stream, or
 * one longer or shorter than that, yields nullopt.
 */
#include "brotli_decode.hpp"

#include <brotli/decode.h>

namespace quorvel {

std::optional<std::string> brotli_decode(std::span<const std::uint8_t> compressed, std::size_t plain_size) {
  std::string out(plain_size, '\0');
  std::size_t out_size = out.size();
  auto rc = BrotliDecoderDecompress(compressed.size(), compressed.data(), &out_size,
                                    reinterpret_cast<std::uint8_t*>(out.data()));
  if (rc != BROTLI_DECODER_RESULT_SUCCESS || out_size != plain_size) return std::nullopt;
  return out;
}

}  // namespace quorvel
