#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/secret_store.hpp"

namespace quorvel::platform {

// Generic credentials of the user's Credential Manager, the targets named with the application
// identifier so that other programs' entries never collide with ours. A credential holds at most
// 2,560 bytes, so a longer value is kept in parts: the first under the key's own target, carrying
// the count, length and a check of the whole in its comment, the others under part targets.
class CredentialStore final : public bridge::SecretStore {
 public:
  // What one credential may hold: CRED_MAX_CREDENTIAL_BLOB_SIZE of the system's headers, 5 * 512
  // (mingw-w64's headers still say 512).
  static constexpr std::size_t kPartBytes = 5 * 512;

  explicit CredentialStore(std::string identifier);

  Result<std::optional<std::string>> get(const std::string& key) override;
  Result<void> set(const std::string& key, const std::string& value) override;
  Result<void> remove(const std::string& key) override;

  // The key's own target, "<identifier>/<key>", and that of its part `n` (n >= 1),
  // "<identifier>:<n>/<key>": no key's own target can be another key's part.
  std::wstring target_name(std::string_view key) const;
  std::wstring part_target_name(std::string_view key, std::size_t n) const;

 private:
  std::string identifier_;
};

}  // namespace quorvel::platform
