#include "bridge_linux.hpp"

namespace quorvel::platform {

void install_bridge(WebKitWebView*, WebKitUserContentManager*) {}

}  // namespace quorvel::platform
