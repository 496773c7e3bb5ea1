#pragma once

#include <string>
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

// The web view's allow-list pattern for user scripts of an origin. Its patterns cannot name a port,
// so a port is dropped here; the dispatcher still checks the exact origin of every call.
inline std::string user_script_pattern(std::string_view origin) {
  std::string host_part(origin);
  const auto scheme_end = host_part.find("://");
  const auto colon = host_part.rfind(':');
  if (scheme_end != std::string::npos && colon != std::string::npos && colon > scheme_end + 2) host_part.erase(colon);
  return host_part + "/*";
}

}  // namespace quorvel::bridge
