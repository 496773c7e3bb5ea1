#pragma once
// An asset table made at run time from plain files, for the tests of what serves it.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "asset_table.hpp"
#include "brotli_encode.hpp"

namespace quorvel {

struct TestAssets {
  using Files = std::vector<std::pair<std::string, std::string>>;  // "/"-prefixed path, plain bytes

  explicit TestAssets(Files plain_files, std::vector<std::string_view> script_hash_list = {"'sha256-abc='"})
      : files(std::move(plain_files)), script_hashes(std::move(script_hash_list)) {
    for (const auto& [path, plain] : files) blobs.push_back(brotli_encode(plain, 5));
    for (std::size_t i = 0; i < files.size(); ++i)
      entries.push_back({files[i].first, blobs[i], files[i].second.size()});
    table = AssetTable{entries};
  }
  // The table and hash list point into the members.
  TestAssets(const TestAssets&) = delete;
  TestAssets& operator=(const TestAssets&) = delete;

  Files files;
  std::vector<std::vector<std::uint8_t>> blobs;
  std::vector<Asset> entries;
  AssetTable table{std::span<const Asset>{}};
  std::vector<std::string_view> script_hashes;
  ContentHashList hashes{script_hashes, {}};
};

}  // namespace quorvel
