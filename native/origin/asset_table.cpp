/*
 * Finds entries by linear scan; the first of duplicate keys wins.
 */
#include "asset_table.hpp"

namespace quorvel {

const Asset* AssetTable::find(std::string_view path) const {
  for (const auto& a : entries_)
    if (a.path == path) return &a;
  return nullptr;
}

}  // namespace quorvel
