#pragma once

#include <string_view>

namespace quorvel::bridge {

// Page-side scripts, each the exact text of a .js file compiled in by quorvel_embed_script().
// A backend links only its own; the others stay undeclared-in-practice externs.
extern const std::string_view kLinkInterceptorScript;  // bridge/link_interceptor.js, both backends
extern const std::string_view kLinuxRelayScript;       // platform/linux/bridge_relay.js
extern const std::string_view kLinuxPageScript;        // platform/linux/bridge_page.js
extern const std::string_view kWindowsPageScript;      // platform/windows/bridge_page_win.js

}  // namespace quorvel::bridge
