#pragma once

#include <glib.h>

#include <memory>
#include <string>
#include <string_view>

namespace quorvel::assets {

// Base64 of the SHA-256 of `data`: the form a page policy names a script by.
inline std::string sha256_base64(std::string_view data) {
  std::unique_ptr<GChecksum, decltype(&g_checksum_free)> sum(g_checksum_new(G_CHECKSUM_SHA256), &g_checksum_free);
  g_checksum_update(sum.get(), reinterpret_cast<const guchar*>(data.data()), static_cast<gssize>(data.size()));
  guint8 digest[32];
  gsize len = sizeof digest;
  g_checksum_get_digest(sum.get(), digest, &len);
  std::unique_ptr<gchar, decltype(&g_free)> b64(g_base64_encode(digest, len), &g_free);
  return b64.get();
}

}  // namespace quorvel::assets
