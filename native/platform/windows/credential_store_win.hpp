#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvel::platform {

// Generic credentials of the user's Credential Manager, one per key, the target named with the
// application identifier so that other programs' entries never collide with ours.
class CredentialStore {
 public:
  struct Read {
    std::optional<std::string> value;  // nullopt: nothing stored under the key
    std::string error;                 // non-empty: the store failed; value is then nullopt
  };

  explicit CredentialStore(std::string identifier);

  Read get(std::string_view key) const;
  std::string set(std::string_view key, std::string_view value) const;  // "" on success
  std::string remove(std::string_view key) const;                       // missing key is success

  std::wstring target_name(std::string_view key) const;

 private:
  std::string identifier_;
};

}  // namespace quorvel::platform
