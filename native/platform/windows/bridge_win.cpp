#include "bridge_win.hpp"

#include "bridge/external_address.hpp"
#include "shell_opener_win.hpp"

namespace quorvel::platform {

bridge::SecretResult WindowsSecretStore::get(const std::string& key) {
  auto read = store_.get(key);
  if (!read.error.empty()) return bridge::SecretResult::failure(std::move(read.error));
  return bridge::SecretResult::success(std::move(read.value));
}

bridge::SecretResult WindowsSecretStore::set(const std::string& key, const std::string& value) {
  std::string error = store_.set(key, value);
  return error.empty() ? bridge::SecretResult::success() : bridge::SecretResult::failure(std::move(error));
}

bridge::SecretResult WindowsSecretStore::remove(const std::string& key) {
  std::string error = store_.remove(key);
  return error.empty() ? bridge::SecretResult::success() : bridge::SecretResult::failure(std::move(error));
}

std::optional<std::string> WindowsOpener::open(const std::string& url) {
  // The handler's command line is built from the address: hand over only the canonical form.
  bridge::ExternalAddress address = bridge::normalize_external_address(url);
  if (!address) return "Not allowed to open url " + url + ": " + address.refusal;
  std::string error = shell_open_url(address.canonical);
  if (error.empty()) return std::nullopt;
  return error;
}

}  // namespace quorvel::platform
