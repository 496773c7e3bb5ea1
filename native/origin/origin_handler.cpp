/*
 * Turns a request address into a response from the compressed asset table. The address loses its
 * query and fragment, then the origin, one trailing slash and its percent escapes; the remaining
 * path is tried under several keys, ending with the main document. The asset found is
 * decompressed, typed, and given a policy header if it is HTML.
 */
#include "origin_handler.hpp"

#include <array>
#include <cstdint>

#include "brotli_decode.hpp"
#include "content_security_policy.hpp"
#include "utf8.hpp"

namespace quorvel {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

const std::string* OriginResponse::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (k == name) return &v;
  return nullptr;
}

std::string percent_decode_lossy(std::string_view s) {
  std::string bytes;
  bytes.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Both digits must lie inside the text: "%41" becomes "A", while "%4" and "%zz" are copied as
    // they stand.
    if (s[i] == '%' && i + 2 < s.size()) {
      int hi = hex_value(s[i + 1]), lo = hex_value(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        bytes += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    bytes += s[i];
  }
  // Checked only after decoding, since one character may be spread over several escapes.
  return lossy_utf8(bytes);
}

std::string_view content_type_for(std::string_view path, std::string_view body) {
  static constexpr std::string_view kPngSignature{"\x89PNG\r\n\x1A\n", 8};
  if (body.substr(0, kPngSignature.size()) == kPngSignature) return "image/png";
  auto dot = path.rfind('.');
  std::string_view ext = dot == std::string_view::npos ? path : path.substr(dot + 1);
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kTypes{{
      {"css", "text/css"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"html", "text/html"},
      {"json", "application/json"},
      {"svg", "image/svg+xml"},
      {"ico", "image/vnd.microsoft.icon"},
      {"bin", "application/octet-stream"},
  }};
  for (auto [e, type] : kTypes)
    if (e == ext) return type;
  return "text/html";
}

OriginResponse answer_request(std::string_view url, const AssetTable& table, const ContentHashList& hashes,
                              const AppProfile& profile, std::string_view origin) {
  // Cut before decoding, so an escaped "%3F" stays part of the path.
  url = url.substr(0, url.find_first_of("?#"));

  std::string_view raw_path;
  if (url.substr(0, origin.size()) == origin && (url.size() == origin.size() || url[origin.size()] == '/'))
    raw_path = url.substr(origin.size());

  if (raw_path.ends_with('/')) raw_path.remove_suffix(1);
  std::string path = percent_decode_lossy(raw_path);
  if (path.empty())
    path = "index.html";
  else if (path.front() == '/')
    path.erase(0, 1);

  const Asset* asset = nullptr;
  // "index" misses as "/index" and is found as "/index.html"; an unknown path falls through to the
  // last key.
  for (const std::string& candidate :
       {"/" + path, "/" + path + ".html", "/" + path + "/index.html", std::string("/index.html")}) {
    if ((asset = table.find(candidate))) break;
  }

  OriginResponse r;
  if (!asset) {
    // Only a table without "/index.html" gets here; the request is still answered.
    r.status = 404;
    r.headers.emplace_back("Content-Type", "text/plain");
    return r;
  }
  auto body = brotli_decode(asset->brotli, asset->plain_size);
  if (!body) {
    // Only a broken build gets here; better an honest error than garbage.
    r.status = 500;
    r.headers.emplace_back("Content-Type", "text/plain");
    return r;
  }
  r.body = std::move(*body);
  r.headers.emplace_back("Access-Control-Allow-Origin", std::string(origin));
  // Uses the key that was found, not the requested path, and needs r.body already filled for the
  // signature test.
  r.headers.emplace_back("Content-Type", std::string(content_type_for(asset->path, r.body)));
  if (asset->path.ends_with(".html"))
    r.headers.emplace_back("Content-Security-Policy", content_security_policy(profile.csp, hashes.script_hashes));
  return r;
}

}  // namespace quorvel
