#pragma once

#include <string>

#include "bridge/secret_store.hpp"

namespace quorvel::platform {

// Secret Service (gnome-keyring, KWallet) through libsecret. Entries carry a schema named with the
// application identifier and a "key" attribute, so other applications' entries never collide.
// Uses the synchronous API: call it off the main thread.
class LibsecretStore final : public bridge::SecretStore {
 public:
  explicit LibsecretStore(std::string app_identifier);

  Result<std::optional<std::string>> get(const std::string& key) override;
  Result<void> set(const std::string& key, const std::string& value) override;
  Result<void> remove(const std::string& key) override;

 private:
  std::string identifier_;
};

}  // namespace quorvel::platform
