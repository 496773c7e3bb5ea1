#pragma once

#include <optional>
#include <string>

#include "result.hpp"

namespace quorvel::bridge {

// The user's protected credential store, one entry per key. Implementations must be callable from
// any thread; calls may block. A failure carries the platform's own text and never the value.
class SecretStore {
 public:
  virtual ~SecretStore() = default;
  // Nothing stored under the key -> nullopt.
  virtual Result<std::optional<std::string>> get(const std::string& key) = 0;
  virtual Result<void> set(const std::string& key, const std::string& value) = 0;
  // Removing a key that holds nothing succeeds.
  virtual Result<void> remove(const std::string& key) = 0;
};

}  // namespace quorvel::bridge
