#pragma once

#include "bridge/opener.hpp"

namespace quorvel::platform {

// Opens addresses with the desktop's default handler for their scheme (GIO mime associations).
class GioOpener final : public bridge::Opener {
 public:
  Result<void> open(const std::string& url) override;
};

}  // namespace quorvel::platform
