#pragma once

#include <string>

#include "result.hpp"

namespace quorvel::bridge {

// Hands an address to the user's default handler for its scheme without waiting for it.
// Callable from any thread. A failure carries the system's error text.
class Opener {
 public:
  virtual ~Opener() = default;
  virtual Result<void> open(const std::string& url) = 0;
};

}  // namespace quorvel::bridge
