#pragma once

#include <optional>
#include <string>

namespace quorvel::bridge {

// Hands an address to the user's default handler for its scheme without waiting for it.
// Callable from any thread.
class Opener {
 public:
  virtual ~Opener() = default;
  // Returns the system's error text on failure, nothing on success.
  virtual std::optional<std::string> open(const std::string& url) = 0;
};

}  // namespace quorvel::bridge
