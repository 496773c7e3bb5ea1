#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app_profile.hpp"
#include "asset_table.hpp"

namespace quorvel {

struct OriginResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  const std::string* header(std::string_view name) const;
};

// Answers one request at the app origin from the table. `url` is the full request address;
// `origin` the app origin without a trailing "/". Stateless; safe from any thread.
OriginResponse answer_request(std::string_view url, const AssetTable& table, const ContentHashList& hashes,
                              const AppProfile& profile, std::string_view origin = kAppOrigin);

// Exposed for tests: percent-decoding with U+FFFD for bytes that are not valid UTF-8.
std::string percent_decode_lossy(std::string_view s);
std::string_view content_type_for(std::string_view path, std::string_view body);

}  // namespace quorvel
