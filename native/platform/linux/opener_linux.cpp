#include "opener_linux.hpp"

#include <gio/gio.h>

#include "bridge/external_address.hpp"
#include "glib_owners.hpp"

namespace quorvel::platform {

std::optional<std::string> GioOpener::open(const std::string& url) {
  bridge::ExternalAddress address = bridge::normalize_external_address(url);
  if (!address) return "Not allowed to open url " + url + ": " + address.refusal;
  GErrorPtr error;
  // Spawns the handler and returns; the handler's own lifetime is not ours to wait for.
  if (g_app_info_launch_default_for_uri(address.canonical.c_str(), nullptr, out_param(error))) return std::nullopt;
  return error && error->message ? error->message : "Failed to open the address";
}

}  // namespace quorvel::platform
