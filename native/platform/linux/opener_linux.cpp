#include "opener_linux.hpp"

#include <gio/gio.h>

namespace quorvel::platform {

std::optional<std::string> GioOpener::open(const std::string& url) {
  GError* error = nullptr;
  // Spawns the handler and returns; the handler's own lifetime is not ours to wait for.
  if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) return std::nullopt;
  std::string text = error && error->message ? error->message : "Failed to open the address";
  if (error) g_error_free(error);
  return text;
}

}  // namespace quorvel::platform
