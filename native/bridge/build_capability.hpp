#pragma once

#include <string_view>

#include "app_profile.hpp"

namespace quorvel::bridge {

// The permission record a build enforces. A development build shows the interface from the dev
// server, so there the bridge serves that origin and no other; every other build serves the app
// origin, exactly as the profile says.
constexpr BridgeCapability build_capability(const AppProfile& profile, bool dev_server) {
  BridgeCapability capability = profile.capability;
  if (dev_server) {
    std::string_view dev = profile.dev_url;
    if (dev.ends_with('/')) dev.remove_suffix(1);
    capability.app_origin = dev;
  }
  return capability;
}

}  // namespace quorvel::bridge
