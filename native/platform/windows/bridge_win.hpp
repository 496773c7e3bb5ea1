#pragma once

#include <string>

#include "bridge/opener.hpp"
#include "bridge/secret_store.hpp"
#include "credential_store_win.hpp"

namespace quorvel::platform {

// The bridge's secret commands on the Credential Manager.
class WindowsSecretStore final : public bridge::SecretStore {
 public:
  explicit WindowsSecretStore(std::string identifier) : store_(std::move(identifier)) {}
  bridge::SecretResult get(const std::string& key) override;
  bridge::SecretResult set(const std::string& key, const std::string& value) override;
  bridge::SecretResult remove(const std::string& key) override;

 private:
  CredentialStore store_;
};

// The opener command's last step: ShellExecuteExW with the default verb.
class WindowsOpener final : public bridge::Opener {
 public:
  std::optional<std::string> open(const std::string& url) override;
};

}  // namespace quorvel::platform
