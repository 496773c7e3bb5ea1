#pragma once

#include <optional>
#include <string>

namespace quorvel::bridge {

// Outcome of one store operation. `error` carries the platform's own text and never the value.
struct SecretResult {
  bool ok = true;
  std::optional<std::string> value;  // get only: nothing stored under the key -> nullopt
  std::string error;

  static SecretResult success(std::optional<std::string> v = std::nullopt) { return {true, std::move(v), {}}; }
  static SecretResult failure(std::string text) { return {false, std::nullopt, std::move(text)}; }
};

// The user's protected credential store, one entry per key. Implementations must be callable from
// any thread; calls may block.
class SecretStore {
 public:
  virtual ~SecretStore() = default;
  virtual SecretResult get(const std::string& key) = 0;
  virtual SecretResult set(const std::string& key, const std::string& value) = 0;
  // Removing a key that holds nothing succeeds.
  virtual SecretResult remove(const std::string& key) = 0;
};

}  // namespace quorvel::bridge
