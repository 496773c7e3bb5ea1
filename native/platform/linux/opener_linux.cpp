#include "opener_linux.hpp"

#include <gio/gio.h>

#include "bridge/external_address.hpp"
#include "glib_owners.hpp"

namespace quorvel::platform {

Result<void> GioOpener::open(const std::string& url) {
  const Result<std::string> address = bridge::external_address_for_opening(url);
  if (!address) return address.error();
  GErrorPtr error;
  // Spawns the handler and returns; the handler's own lifetime is not ours to wait for.
  if (g_app_info_launch_default_for_uri(address.value().c_str(), nullptr, out_param(error))) return {};
  return Error{error && error->message ? error->message : "Failed to open the address"};
}

}  // namespace quorvel::platform
