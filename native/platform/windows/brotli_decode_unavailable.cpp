// Stands in for the Brotli decoder in Windows builds that have no mingw Brotli library (the test
// build here): the origin handler then answers as for an entry it cannot decompress. A release
// build with the web view host links the real decoder instead.
#include "brotli_decode.hpp"

namespace quorvel {

std::optional<std::string> brotli_decode(std::span<const std::uint8_t>, std::size_t) { return std::nullopt; }

}  // namespace quorvel
