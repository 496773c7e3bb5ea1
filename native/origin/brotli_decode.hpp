#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace quorvel {

// The only place that touches the Brotli library, so a port can swap the decoder.
std::optional<std::string> brotli_decode(std::span<const std::uint8_t> compressed, std::size_t plain_size);

}  // namespace quorvel
