#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace quorvel {

struct Asset {
  std::string_view path;                 // "/"-prefixed key
  std::span<const std::uint8_t> brotli;  // compressed bytes as stored
  std::size_t plain_size;                // size after decompression
};

class AssetTable {
 public:
  constexpr explicit AssetTable(std::span<const Asset> entries) : entries_(entries) {}
  // Exact, case-sensitive match on the whole key.
  const Asset* find(std::string_view path) const;
  std::span<const Asset> entries() const { return entries_; }

 private:
  std::span<const Asset> entries_;
};

// Sources the origin adds to the page policy; each entry is already quoted ("'sha256-…'").
struct ContentHashList {
  std::span<const std::string_view> script_hashes;
  std::span<const std::string_view> style_hashes;
};

// The table compiled from the interface build (generated at build time).
const AssetTable& embedded_asset_table();
const ContentHashList& embedded_content_hashes();

}  // namespace quorvel
